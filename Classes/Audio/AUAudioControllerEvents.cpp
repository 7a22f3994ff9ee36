// The audio controller's side of the units' and the client's events: the callbacks on the
// receiver's, render, recorder and worker threads, and their handlers on the main thread.
#include "Classes/Audio/AUAudioController.h"

#include "Classes/Audio/AUAudioControllerSupport.h"
#include "Classes/Services/MainThread.h"
#include "Client/CDistributedGandryClient.h"
#include "QXAudio/CAURecorder.h"

using AUAudioControllerSupport::logFailure;
using AUAudioControllerSupport::stopPlayer;

void AUAudioController::endedStream(CAUPlayer* player, Kind kind) {
    if (player == nullptr || player->isRunning()) {
        // A running player plays to the last packet and then reports that no audio is left.
        return;
    }
    // A player that is starting this broadcast right now ends it through its stream instead.
    if (!player->reject()) {
        return;
    }
    // The client's thread waits until the main thread has handled the end; a main thread that
    // waits for this thread meanwhile (the talk screen stopping) serves the call from its wait.
    MainThread::performAndWait(
        [this, kind] {
            if (kind == Kind::Floor) {
                floorAudioDidStop();
            } else {
                whisperAudioDidStop();
            }
        },
        this);
}

void AUAudioController::gandryClientEvent(int event) {
    switch (event) {
    case 0:
        endedStream(floorPlayer, Kind::Floor);
        break;
    case 3:
        endedStream(whisperPlayer, Kind::Whisper);
        break;
    case 15:
        // The modal player is rebuilt on the main thread, where everything else that reaches it
        // runs (the message log rejecting or stopping it, its progress, a disconnect). The
        // client's thread waits: the new player's queue is the client's when the event returns,
        // and the client hands that queue the recording's end and its packets.
        MainThread::performAndWait(
            [this] {
                setModalAudioCodec(gandryClient->getModalAudioCodec());
                startModalPlayback();
            },
            this);
        break;
    case 16:
        MainThread::perform([this] { modalPlaybackRequestFailed(); }, this);
        break;
    default:
        break;
    }
}

void AUAudioController::playerWillStartCallback(CAUPlayer* player, unsigned, unsigned sourceId, void* context) {
    auto* self = static_cast<AUAudioController*>(context);
    // The broadcast receiver's thread, with the packet queue's mutex held: nothing here waits
    // for another thread. The notice goes first, so the delegate hears it before the start.
    const std::uint64_t source = sourceId;
    if (player == self->floorPlayer) {
        MainThread::perform([self, source] { self->floorAudioWillStartFromSource(source); }, self);
    } else if (player == self->whisperPlayer) {
        MainThread::perform([self, source] { self->whisperAudioWillStartFromSource(source); }, self);
    } else if (player == self->modalPlayer) {
        MainThread::perform([self, source] { self->modalAudioWillStartFromSource(source); }, self);
    }
    try {
        player->startNow();
    } catch (const QX_Common::CException& exception) {
        // The stream never started: the delegate hears it ended, after its will-start notice.
        const bool floor = player == self->floorPlayer;
        const bool whisper = player == self->whisperPlayer;
        logFailure(floor ? "Failed to start floor playback: %@"
                         : whisper ? "Failed to start whisper playback: %@" : "Failed to start modal playback: %@",
                   exception);
        MainThread::perform(
            [self, floor, whisper] {
                if (floor) {
                    if (self->floorPlayer != nullptr) {
                        self->floorPlayer->reject();
                    }
                    self->floorAudioDidStop();
                } else if (whisper) {
                    self->rejectWhisperAudio();
                    self->whisperAudioDidStop();
                } else {
                    self->rejectModalAudio();
                    self->modalAudioDidStop();
                }
            },
            self);
    }
}

void AUAudioController::audioUnitStatusCallback(int event, CAUBase* unit, void* context) {
    auto* self = static_cast<AUAudioController*>(context);
    const bool isRecorder = unit == self->floorRecorder || unit == self->whisperRecorder;
    if (event == CAUBase::EventStarted) {
        if (isRecorder) {
            // Recorders start on the main thread: this runs at once.
            MainThread::performAndWait([self] { self->recordingDidStart(); }, self);
            return;
        }
        // A player starts on the receiver's thread under its queue's mutex, which the main
        // thread may be waiting for (stopping or re-arming that player): posted, not waited for.
        const std::uint64_t source = static_cast<CAUPlayer*>(unit)->getSourceId();
        if (unit == self->floorPlayer) {
            MainThread::perform([self, source] { self->floorAudioDidStart(source); }, self);
        } else if (unit == self->whisperPlayer) {
            MainThread::perform([self, source] { self->whisperAudioDidStart(source); }, self);
        } else if (unit == self->modalPlayer) {
            MainThread::perform([self, source] { self->modalAudioDidStart(source); }, self);
        }
    } else if (event == CAUBase::EventStopped) {
        if (isRecorder) {
            MainThread::perform([self] { self->recordingDidStop(); }, self);
        }
    } else if (event == CAUBase::EventNoMoreAudio) {
        if (unit == self->floorPlayer) {
            MainThread::perform([self] { self->floorAudioDidStop(); }, self);
        } else if (unit == self->whisperPlayer) {
            MainThread::perform([self] { self->whisperAudioDidStop(); }, self);
        } else if (unit == self->modalPlayer) {
            MainThread::perform([self] { self->modalAudioDidStop(); }, self);
        }
    }
}

void AUAudioController::recordedPacketCallback(CMediaPacket* packet, CAURecorder* recorder, void* context) {
    auto* self = static_cast<AUAudioController*>(context);
    if (self->gandryClient == nullptr) {
        return;
    }
    if (recorder == self->floorRecorder) {
        self->gandryClient->sendFloorMediaPacket(packet);
    } else if (recorder == self->whisperRecorder) {
        self->gandryClient->sendWhisperMediaPacket(packet);
    }
}

void AUAudioController::floorAudioWillStartFromSource(std::uint64_t sourceId) {
    if (delegate != nullptr) {
        delegate->floorAudioWillStartFromSource(sourceId);
    }
}

void AUAudioController::whisperAudioWillStartFromSource(std::uint64_t sourceId) {
    if (delegate != nullptr) {
        delegate->whisperAudioWillStartFromSource(sourceId);
    }
}

void AUAudioController::modalAudioWillStartFromSource(std::uint64_t sourceId) {
    if (modalDelegate != nullptr) {
        modalDelegate->modalAudioWillStartFromSource(sourceId);
    }
}

void AUAudioController::floorAudioDidStart(std::uint64_t sourceId) {
    if (whisperRecorder == nullptr || !whisperRecorder->isRunning()) {
        switchSessionPlayback();
    }
    if (delegate != nullptr) {
        delegate->floorAudioDidStartFromSource(sourceId);
    }
}

void AUAudioController::floorAudioDidStop() {
    stopPlayer(floorPlayer, "Failed to stop floor playback: %@");
    if (delegate != nullptr) {
        delegate->floorAudioDidStop();
    }
    switchSessionIdle(false);
    if (floorPlayer != nullptr) {
        startFloorPlayback();
    }
}

void AUAudioController::whisperAudioDidStart(std::uint64_t sourceId) {
    if (floorRecorder == nullptr || !floorRecorder->isRunning()) {
        if (floorPlayer != nullptr && !whisperMuting) {
            floorPlayer->setMuted(true);
        }
        switchSessionPlayback();
    }
    if (delegate != nullptr) {
        delegate->whisperAudioDidStartFromSource(sourceId);
    }
}

void AUAudioController::whisperAudioDidStop() {
    AUAudioControllerSupport::setMuted(floorPlayer, floorMuting);
    stopPlayer(whisperPlayer, "Failed to stop whisper playback: %@");
    switchSessionIdle(false);
    if (delegate != nullptr) {
        delegate->whisperAudioDidStop();
    }
    if (whisperPlayer != nullptr) {
        startWhisperPlayback();
    }
}

void AUAudioController::modalAudioDidStart(std::uint64_t sourceId) {
    if (floorPlayer != nullptr && !whisperMuting) {
        floorPlayer->setMuted(true);
    }
    AUAudioControllerSupport::setMuted(whisperPlayer, true);
    switchSessionPlayback();
    if (modalDelegate != nullptr) {
        modalDelegate->modalAudioDidStartFromSource(sourceId);
    }
}

void AUAudioController::modalAudioDidStop() {
    AUAudioControllerSupport::setMuted(floorPlayer, floorMuting);
    AUAudioControllerSupport::setMuted(whisperPlayer, whisperMuting);
    stopPlayer(modalPlayer, "Failed to stop modal playback: %@");
    switchSessionIdle(false);
    if (modalDelegate != nullptr) {
        modalDelegate->modalAudioDidStop();
    }
    if (modalPlayer != nullptr) {
        startModalPlayback();
    }
}

void AUAudioController::modalPlaybackRequestFailed() {
    if (modalDelegate != nullptr) {
        modalDelegate->modalAudioRequestFailedWithCode(gandryClient != nullptr ? gandryClient->getFailureCause() : 0);
    }
}

void AUAudioController::recordingDidStart() {
    if (delegate != nullptr) {
        delegate->audioRecordingDidStart();
    }
}

void AUAudioController::recordingDidStop() {
    if (delegate != nullptr) {
        delegate->audioRecordingDidStop();
    }
}
