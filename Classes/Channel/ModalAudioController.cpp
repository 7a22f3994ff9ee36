#include "Classes/Channel/ModalAudioController.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/NotificationCenter.h"
#include "Client/CDistributedGandryClient.h"

ModalAudioController::ModalAudioController(QObject* parent) : QObject(parent) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, Notifications::GandryRegistered, [this](const Notification&) { gandryRegistered(); });
    center.addObserver(this, Notifications::GandryDisconnected,
                       [this](const Notification&) { gandryDisconnected(); });
}

ModalAudioController::~ModalAudioController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (audioControllerValue && audioControllerValue->getModalDelegate() == this) {
        audioControllerValue->setModalDelegate(nullptr);
    }
}

void ModalAudioController::setAudioController(AUAudioController* value) {
    if (audioControllerValue && audioControllerValue->getModalDelegate() == this) {
        audioControllerValue->setModalDelegate(nullptr);
    }
    audioControllerValue = value;
    if (value) {
        value->setModalDelegate(this);
    }
}

void ModalAudioController::setDelegate(ModalAudioControllerDelegate* value) {
    if (value == delegateValue) {
        return;
    }
    if (value) {
        if (delegateValue) {
            // One cell owns the playback at a time; the first keeps it.
            appLog(QStringLiteral("multiple delegate assignment"));
            return;
        }
        delegateValue = value;
        return;
    }
    resetPlayback();
    delegateValue = nullptr;
}

bool ModalAudioController::expect(bool allowed) {
    if (!allowed) {
        appLog(QStringLiteral("modal status invalid"));
    }
    return allowed;
}

bool ModalAudioController::startPlaybackForRecordingIdStartAtMillis(std::uint32_t recordingId, int startMillis) {
    if (!expect(statusValue == Idle) || !client) {
        return false;
    }
    const bool sent = client->requestRecordingPlayback(recordingId, static_cast<std::uint32_t>(std::max(0, startMillis))) == 1;
    statusValue = sent ? Requested : Idle;
    return sent;
}

bool ModalAudioController::stopPlayback() {
    if (!expect(statusValue == Requested || statusValue == Playing) || !client) {
        return false;
    }
    if (audioControllerValue) {
        audioControllerValue->rejectModalAudio();
    }
    const bool sent = client->terminateRecordingPlayback() == 1;
    if (sent) {
        statusValue = statusValue == Requested ? Idle : Stopping;
    }
    return sent;
}

float ModalAudioController::getPlaybackProgress() {
    return audioControllerValue ? audioControllerValue->getModalPlaybackProgress() : 0.0f;
}

void ModalAudioController::resetPlayback() {
    if (statusValue == Idle) {
        return;
    }
    statusValue = Idle;
    if (delegateValue) {
        delegateValue->modalAudioPlaybackFailedWithError(0);
    }
}

void ModalAudioController::modalAudioWillStartFromSource(std::uint64_t) {}

void ModalAudioController::modalAudioDidStartFromSource(std::uint64_t sourceId) {
    if (!expect(statusValue == Requested)) {
        return;
    }
    statusValue = Playing;
    if (delegateValue) {
        delegateValue->modalAudioDidStartFromSource(sourceId);
    }
}

void ModalAudioController::modalAudioDidStop() {
    if (statusValue == Idle) {
        return;
    }
    if (!expect(statusValue == Playing || statusValue == Stopping)) {
        return;
    }
    statusValue = Idle;
    if (delegateValue) {
        delegateValue->modalAudioDidStop();
    }
}

void ModalAudioController::modalAudioRequestFailedWithCode(int code) {
    if (!expect(statusValue == Requested)) {
        return;
    }
    statusValue = Idle;
    int error = 4;
    switch (code) {
    case 3:
        error = 1;
        break;
    case 17:
        error = 2;
        break;
    case 18:
        error = 3;
        break;
    default:
        break;
    }
    if (delegateValue) {
        delegateValue->modalAudioPlaybackFailedWithError(error);
    }
}

void ModalAudioController::gandryRegistered() {
    if (statusValue != Idle) {
        appLog(QStringLiteral("gandry reigsted while not idle"));
    }
}

void ModalAudioController::gandryDisconnected() {
    resetPlayback();
    if (audioControllerValue) {
        audioControllerValue->stopModalPlayback();
    }
}
