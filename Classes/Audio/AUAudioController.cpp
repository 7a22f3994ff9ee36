#include "Classes/Audio/AUAudioController.h"

#include "Classes/Audio/AUAudioControllerSupport.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/MainThread.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Client/CAudioPacketQueue.h"
#include "Client/CDistributedGandryClient.h"
#include "QXAudio/CAUPlayer.h"
#include "QXAudio/CAURecorder.h"
#include "QXAudio/SILK/CSILKCodec.h"
#include "QXAudio/SILK/CSILKDecoder.h"
#include "QXAudio/SILK/CSILKEncoder.h"
#include "QXAudio/iLBC/CIPhoneIlbcCodec.h"
#include "QXAudio/iLBC/CIPhoneIlbcDecoder.h"
#include "QXAudio/iLBC/CIPhoneIlbcEncoder.h"
#include "QXThreads/CException.h"

#include <cassert>

using AUAudioControllerSupport::logFailure;
using AUAudioControllerSupport::stopPlayer;

namespace {

void stopIfRunning(CAUBase* unit) {
    if (unit != nullptr && unit->isRunning()) {
        unit->stop();
    }
}

} // namespace

// Hands the session's notices, which come from device threads, to the main thread.
class AUAudioController::SessionDelegate : public CAudioSessionDelegate {
public:
    explicit SessionDelegate(AUAudioController* controller) : controller(controller) {}

    void audioSessionBeginInterruption() override {
        MainThread::perform([c = controller] { c->beginInterruption(); }, controller);
    }
    void audioSessionEndInterruption(unsigned flags) override {
        MainThread::perform([c = controller, flags] { c->endInterruptionWithFlags(flags); }, controller);
    }
    void audioSessionInputIsAvailableChanged(bool available) override {
        MainThread::perform([c = controller, available] { c->inputIsAvailableChanged(available); }, controller);
    }

private:
    AUAudioController* controller;
};

AUAudioController::AUAudioController(CDistributedGandryClient* client, CAudioSession* givenSession)
    : delegate(nullptr), modalDelegate(nullptr), gandryClient(client), floorAudioDecoder(nullptr),
      floorAudioEncoder(nullptr), whisperAudioDecoder(nullptr), whisperAudioEncoder(nullptr),
      modalAudioDecoder(nullptr), whisperCodec(0), modalAudioCodec(0), floorPlayer(nullptr), whisperPlayer(nullptr),
      modalPlayer(nullptr), floorRecorder(nullptr), whisperRecorder(nullptr), lastFloorCodec(0), listenOnly(false),
      floorMuting(false), whisperMuting(false), interruption(false), ctAvailable(false), session(givenSession) {
    if (session == nullptr) {
        ownedSession = std::make_unique<CAudioSession>(nullptr, std::chrono::milliseconds(2000));
        session = ownedSession.get();
    }
    sessionDelegate = std::make_unique<SessionDelegate>(this);
}

AUAudioController::~AUAudioController() {
    shutdownAudioSystem();
    delete floorAudioDecoder;
    delete floorAudioEncoder;
    delete whisperAudioDecoder;
    delete whisperAudioEncoder;
    delete modalAudioDecoder;
}

void AUAudioController::audioCodecForCodecEncoderDecoder(int codec, CAudioEncoder** encoder, CAudioDecoder** decoder) {
    switch (codec) {
    case AudioCodecSILK: {
        if (encoder != nullptr) {
            auto* silk = new CSILKEncoder(16000);
            silk->setMaxInternalSampleRate(16000);
            silk->setPacketSize(20);
            silk->setBitRate(14000);
            silk->setUseDTX(0);
            // The player treats a longer payload as lost.
            silk->setMaxPacketBytes(CAUPlayer::payloadBufferSize);
            *encoder = silk;
        }
        if (decoder != nullptr) {
            *decoder = new CSILKDecoder(16000);
        }
        return;
    }
    case AudioCodecILBC: {
        CIPhoneIlbcCodec ilbc;
        ilbc.setMode(1);
        if (encoder != nullptr) {
            *encoder = ilbc.createEncoder();
        }
        if (decoder != nullptr) {
            *decoder = ilbc.createDecoder();
        }
        return;
    }
    case AudioCodecMP3_64:
        // Nothing is stored: the callers have cleared the fields before.
        return;
    default:
        if (encoder != nullptr) {
            *encoder = nullptr;
        }
        if (decoder != nullptr) {
            *decoder = nullptr;
        }
        return;
    }
}

void AUAudioController::logUnsupported(int codec) {
    appLog(formatText(QStringLiteral("Unsupported audio codec %d"), {codec}));
}

CAUPlayer* AUAudioController::makePlayer(CAudioDecoder* decoder, bool muted) {
    auto* player = new CAUPlayer(decoder);
    player->setWillStartCallback(&AUAudioController::playerWillStartCallback, this);
    player->setStatusCallback(&AUAudioController::audioUnitStatusCallback, this);
    player->setMuted(muted);
    player->setGain(getVolumeBoost());
    return player;
}

void AUAudioController::shutdownAudioSystem() {
    if (session != nullptr) {
        session->setDelegate(nullptr);
    }
    for (CAUBase* unit : {static_cast<CAUBase*>(floorPlayer), static_cast<CAUBase*>(floorRecorder),
                          static_cast<CAUBase*>(whisperPlayer), static_cast<CAUBase*>(whisperRecorder),
                          static_cast<CAUBase*>(modalPlayer)}) {
        try {
            stopIfRunning(unit);
        } catch (const QX_Common::CException& exception) {
            logFailure("Failed to stop audio unit: %@", exception);
        }
    }
    if (gandryClient != nullptr) {
        gandryClient->setFloorPacketQueue(nullptr);
        gandryClient->setWhisperPacketQueue(nullptr);
        gandryClient->setModalPacketQueue(nullptr);
    }
    delete floorPlayer;
    floorPlayer = nullptr;
    delete floorRecorder;
    floorRecorder = nullptr;
    delete whisperPlayer;
    whisperPlayer = nullptr;
    delete whisperRecorder;
    whisperRecorder = nullptr;
    delete modalPlayer;
    modalPlayer = nullptr;
}

void AUAudioController::reset() {
    for (CAUBase* unit : {static_cast<CAUBase*>(floorPlayer), static_cast<CAUBase*>(floorRecorder),
                          static_cast<CAUBase*>(whisperPlayer), static_cast<CAUBase*>(whisperRecorder),
                          static_cast<CAUBase*>(modalPlayer)}) {
        try {
            stopIfRunning(unit);
        } catch (const QX_Common::CException& exception) {
            logFailure("Failed to stop audio unit: %@", exception);
        }
    }
}

void AUAudioController::setFloorCodec(int codec) {
    if (codec == lastFloorCodec && floorAudioEncoder != nullptr) {
        // The same codec: nothing is rebuilt, the player only starts over.
        stopPlayer(floorPlayer, "Failed to stop floor playback: %@");
        floorPlayer->getAudioPacketQueue()->clear();
        startFloorPlayback();
        switchSessionIdle(true);
        return;
    }
    if (gandryClient != nullptr) {
        gandryClient->setFloorPacketQueue(nullptr);
    }
    try {
        stopIfRunning(floorPlayer);
        stopIfRunning(floorRecorder);
    } catch (const QX_Common::CException& exception) {
        logFailure("Failed to stop floor playback: %@", exception);
    }
    const bool muted = floorPlayer != nullptr && floorPlayer->isMuted();
    delete floorPlayer;
    floorPlayer = nullptr;
    delete floorRecorder;
    floorRecorder = nullptr;
    delete floorAudioEncoder;
    floorAudioEncoder = nullptr;
    delete floorAudioDecoder;
    floorAudioDecoder = nullptr;

    audioCodecForCodecEncoderDecoder(codec, &floorAudioEncoder, &floorAudioDecoder);
    lastFloorCodec = codec;
    if (floorAudioDecoder == nullptr) {
        // No player for this codec: the client gets no queue, and its packets are dropped.
        logUnsupported(codec);
        switchSessionIdle(true);
        return;
    }
    floorPlayer = makePlayer(floorAudioDecoder, muted);
    if (gandryClient != nullptr) {
        gandryClient->setFloorPacketQueue(floorPlayer->getAudioPacketQueue());
    }
    startFloorPlayback();
    switchSessionIdle(true);
}

void AUAudioController::setWhisperAudioCodec(int codec) {
    if (gandryClient != nullptr) {
        gandryClient->setWhisperPacketQueue(nullptr);
    }
    try {
        stopIfRunning(whisperPlayer);
        stopIfRunning(whisperRecorder);
    } catch (const QX_Common::CException& exception) {
        logFailure("Failed to stop whisper playback: %@", exception);
    }
    delete whisperPlayer;
    whisperPlayer = nullptr;
    delete whisperRecorder;
    whisperRecorder = nullptr;
    delete whisperAudioDecoder;
    whisperAudioDecoder = nullptr;
    delete whisperAudioEncoder;
    whisperAudioEncoder = nullptr;

    audioCodecForCodecEncoderDecoder(codec, &whisperAudioEncoder, &whisperAudioDecoder);
    whisperCodec = codec;
    if (whisperAudioDecoder == nullptr || whisperAudioEncoder == nullptr) {
        logUnsupported(codec);
        return;
    }
    whisperPlayer = makePlayer(whisperAudioDecoder, false);
    if (gandryClient != nullptr) {
        gandryClient->setWhisperPacketQueue(whisperPlayer->getAudioPacketQueue());
    }
    whisperRecorder = new CAURecorder(whisperAudioEncoder);
    whisperRecorder->setStatusCallback(&AUAudioController::audioUnitStatusCallback, this);
    whisperRecorder->setPacketCallback(&AUAudioController::recordedPacketCallback, this);
}

void AUAudioController::setModalAudioCodec(int codec) {
    if (gandryClient != nullptr) {
        gandryClient->setModalPacketQueue(nullptr);
    }
    try {
        stopIfRunning(modalPlayer);
    } catch (const QX_Common::CException& exception) {
        logFailure("Failed to stop modal playback: %@", exception);
    }
    delete modalPlayer;
    modalPlayer = nullptr;
    delete modalAudioDecoder;
    modalAudioDecoder = nullptr;

    audioCodecForCodecEncoderDecoder(codec, nullptr, &modalAudioDecoder);
    modalAudioCodec = codec;
    if (modalAudioDecoder == nullptr) {
        logUnsupported(codec);
        return;
    }
    modalPlayer = makePlayer(modalAudioDecoder, false);
    if (gandryClient != nullptr) {
        gandryClient->setModalPacketQueue(modalPlayer->getAudioPacketQueue());
    }
}

bool AUAudioController::startFloorStreaming() {
    assert(!listenOnly);
    if (floorAudioEncoder == nullptr) {
        logUnsupported(lastFloorCodec);
        return false;
    }
    try {
        AUAudioControllerSupport::setMuted(floorPlayer, true);
        AUAudioControllerSupport::setMuted(whisperPlayer, true);
        switchSessionRecord();
        if (floorRecorder == nullptr) {
            floorRecorder = new CAURecorder(floorAudioEncoder);
            appLog(QStringLiteral("Created floor recorder"));
            floorRecorder->setStatusCallback(&AUAudioController::audioUnitStatusCallback, this);
            floorRecorder->setPacketCallback(&AUAudioController::recordedPacketCallback, this);
        }
        floorRecorder->start();
    } catch (const QX_Common::CException& exception) {
        logFailure("Failed to start floor recording: %@", exception);
        return false;
    }
    return true;
}

bool AUAudioController::stopFloorStreaming() {
    assert(!listenOnly);
    try {
        stopIfRunning(floorRecorder);
        AUAudioControllerSupport::setMuted(floorPlayer, floorMuting);
        AUAudioControllerSupport::setMuted(whisperPlayer, whisperMuting);
        switchSessionIdle(true);
    } catch (const QX_Common::CException& exception) {
        logFailure("Failed to stop floor recording: %@", exception);
        return false;
    }
    if (floorPlayer != nullptr) {
        return startFloorPlayback();
    }
    return true;
}

bool AUAudioController::startWhisperStreaming() {
    assert(!listenOnly);
    if (whisperRecorder == nullptr) {
        logUnsupported(whisperCodec);
        return false;
    }
    try {
        AUAudioControllerSupport::setMuted(floorPlayer, true);
        stopIfRunning(floorRecorder);
        switchSessionRecord();
        whisperRecorder->start();
    } catch (const QX_Common::CException& exception) {
        logFailure("Failed to start whisper recording: %@", exception);
        return false;
    }
    return true;
}

bool AUAudioController::stopWhisperStreaming() {
    assert(!listenOnly);
    try {
        if (whisperRecorder != nullptr) {
            whisperRecorder->stop();
        }
        AUAudioControllerSupport::setMuted(floorPlayer, floorMuting);
        switchSessionIdle(true);
    } catch (const QX_Common::CException& exception) {
        logFailure("Failed to stop whisper recording: %@", exception);
        return false;
    }
    return true;
}

namespace {

const char* startFailureText(int kind) {
    static const char* const texts[] = {"Failed to start floor playback: %@", "Failed to start whisper playback: %@",
                                        "Failed to start modal playback: %@"};
    return texts[kind];
}

const char* stopFailureText(int kind) {
    static const char* const texts[] = {"Failed to stop floor playback: %@", "Failed to stop whisper playback: %@",
                                        "Failed to stop modal playback: %@"};
    return texts[kind];
}

} // namespace

bool AUAudioController::startPlayback(CAUPlayer* player, Kind kind) {
    if (player == nullptr) {
        logUnsupported(kind == Kind::Floor ? lastFloorCodec : kind == Kind::Whisper ? whisperCodec : modalAudioCodec);
        return false;
    }
    try {
        if (!interruption) {
            if (!player->isRunning()) {
                player->start();
            }
        } else if (player->getStatus() != CAUBase::StatusStopped) {
            player->stop();
        }
    } catch (const QX_Common::CException& exception) {
        logFailure(startFailureText(static_cast<int>(kind)), exception);
        return false;
    }
    return true;
}

bool AUAudioController::stopPlayback(CAUPlayer* player, Kind kind) {
    if (player == nullptr) {
        return true;
    }
    try {
        if (player->isRunning()) {
            player->stop();
        }
        player->getAudioPacketQueue()->clear();
        switchSessionIdle(true);
    } catch (const QX_Common::CException& exception) {
        logFailure(stopFailureText(static_cast<int>(kind)), exception);
        return false;
    }
    return true;
}

bool AUAudioController::startFloorPlayback() { return startPlayback(floorPlayer, Kind::Floor); }
bool AUAudioController::stopFloorPlayback() { return stopPlayback(floorPlayer, Kind::Floor); }
bool AUAudioController::startWhisperPlayback() { return startPlayback(whisperPlayer, Kind::Whisper); }
bool AUAudioController::stopWhisperPlayback() { return stopPlayback(whisperPlayer, Kind::Whisper); }
bool AUAudioController::startModalPlayback() { return startPlayback(modalPlayer, Kind::Modal); }
bool AUAudioController::stopModalPlayback() { return stopPlayback(modalPlayer, Kind::Modal); }

void AUAudioController::rejectWhisperAudio() {
    if (whisperPlayer != nullptr) {
        whisperPlayer->reject();
    }
}

void AUAudioController::rejectModalAudio() {
    if (modalPlayer != nullptr) {
        modalPlayer->reject();
    }
}

void AUAudioController::setFloorMuting(bool muting) {
    if (floorPlayer != nullptr && floorPlayer->isMuted() == floorMuting &&
        (whisperPlayer == nullptr || !whisperPlayer->isRunning())) {
        floorPlayer->setMuted(muting);
    }
    floorMuting = muting;
}

void AUAudioController::setWhisperMuting(bool muting) {
    if (whisperPlayer != nullptr && whisperPlayer->isMuted() == whisperMuting) {
        whisperPlayer->setMuted(muting);
        // An audible whisper silences the floor.
        if (!muting && floorPlayer != nullptr && floorPlayer->isRunning() && whisperPlayer->isRunning()) {
            floorPlayer->setMuted(true);
        }
    }
    whisperMuting = muting;
}

void AUAudioController::setAudioLevelEnabled(bool enabled) {
    for (CAUBase* unit : {static_cast<CAUBase*>(floorPlayer), static_cast<CAUBase*>(floorRecorder),
                          static_cast<CAUBase*>(whisperPlayer), static_cast<CAUBase*>(whisperRecorder)}) {
        if (unit != nullptr) {
            unit->setMeteringEnabled(enabled);
        }
    }
}

float AUAudioController::getFloorPlaybackAudioLevel() { return floorPlayer != nullptr ? floorPlayer->getAudioLevel() : 0; }
float AUAudioController::getWhisperPlaybackAudioLevel() {
    return whisperPlayer != nullptr ? whisperPlayer->getAudioLevel() : 0;
}
float AUAudioController::getModalPlaybackAudioLevel() { return modalPlayer != nullptr ? modalPlayer->getAudioLevel() : 0; }
float AUAudioController::getFloorRecorderAudioLevel() {
    return floorRecorder != nullptr ? floorRecorder->getAudioLevel() : 0;
}
float AUAudioController::getWhisperRecorderAudioLevel() {
    return whisperRecorder != nullptr ? whisperRecorder->getAudioLevel() : 0;
}
float AUAudioController::getModalPlaybackProgress() { return modalPlayer != nullptr ? modalPlayer->getProgress() : 0; }

void AUAudioController::setVolumeBoost(float boost) {
    for (CAUPlayer* player : {floorPlayer, whisperPlayer, modalPlayer}) {
        if (player != nullptr) {
            try {
                player->setGain(boost);
            } catch (const QX_Common::CException& exception) {
                logFailure("Failed to set volume boost: %@", exception);
            }
        }
    }
    Settings::sharedSettings().setVolumeBoost(boost);
}

float AUAudioController::getVolumeBoost() const {
    return Settings::sharedSettings().volumeBoost();
}
