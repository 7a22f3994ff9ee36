// The talk screen in the background, its keep-alive, and its stop: disconnect and terminate.

#include "Classes/Talk/MainViewController.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Talk/MainViewControllerLink.h"

#include "Client/CDistributedGandryClient.h"

void MainViewController::applicationDidEnterBackground() {
    if (gandryStatus() > StatusRegistered) {
        gandryClientValue->setActivityState(2);
    }
}

void MainViewController::applicationWillEnterForeground() {
    if (gandryStatus() > StatusRegistered) {
        gandryClientValue->setActivityState(1);
    }
}

// The desktop lets a background app work on, so nothing has to be held for incoming audio.
void MainViewController::audioPoke() {}

void MainViewController::handleVoipKeepalive() {
    if (gandryStatus() > StatusConnecting) {
        gandryClientValue->sendKeepalive();
    }
}

void MainViewController::disconnect() {
    if (pttPublicStateValue == PublicTalking) {
        if (audioControllerValue) {
            audioControllerValue->stopFloorStreaming();
        }
        switchPublicState(PublicIdle);
    }
    if (pttWhisperStateValue == WhisperWhispering) {
        if (audioControllerValue) {
            audioControllerValue->stopWhisperPlayback();
        }
        switchWhisperState(WhisperIdle);
    }
    clientAdmin = false;
    if (gandryClientValue) {
        gandryClientValue->disconnect();
    }
    if (audioControllerValue) {
        audioControllerValue->reset();
    }
    switchDisconnectedState(DisconnectedToSignIn);
    switchToDisconnectedState();
}

void MainViewController::terminate() {
    testAudioTimer.stop();
    tuningFailureRetryTimer.stop();
    if (gandryHostLookupThread) {
        gandryHostLookupThread->cancelled = true;
        gandryHostLookupThread.reset();
    }
    // The callbacks go before the client stops: its worker may be waiting for this thread to
    // handle a report, and stopping it would otherwise wait for that worker for ever.
    detachClientCallbacks();
    if (audioControllerValue) {
        audioControllerValue->shutdownAudioSystem();
    }
    if (modalAudioControllerValue != nullptr) {
        modalAudioControllerValue->setAudioController(nullptr);
        modalAudioControllerValue->setGandryClient(nullptr);
    }
    if (frequencyLocksControllerValue != nullptr) {
        frequencyLocksControllerValue->setGandryClient(nullptr);
    }
    // The audio controller keeps the client's address and hands its queues back when it goes:
    // it goes first.
    audioControllerValue.reset();
    gandryClientValue.reset();
    selfParticipant.reset();
}

void MainViewController::backgroundingSheetClickedButtonAtIndex(int buttonIndex) {
    if (buttonIndex == 0) {
        Settings& settings = Settings::sharedSettings();
        settings.setBackgroundingEnabled(!settings.backgroundingEnabled());
        updateBackgroundingButton();
    }
}
