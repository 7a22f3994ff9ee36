// The talk screen's public, whisper and friends renderings.

#include "Classes/Talk/MainViewController.h"

void MainViewController::switchToPublicState() { switchToState(StatePublic); }
void MainViewController::switchToWhisperState() { switchToState(StateWhisper); }
void MainViewController::switchToFriendsWhisperState() { switchToState(StateFriendsWhisper); }
void MainViewController::setPublicStateVisible(bool) {}
void MainViewController::setWhisperStateVisible(bool) {}
void MainViewController::setFriendsWhisperStateVisible(bool) {}

void MainViewController::viewsTransitionCallbackFinishedContext(std::int32_t previousState) {
    if (previousState != pttStateValue && stateView(previousState) != nullptr) {
        stateView(previousState)->hide();
    }
}

void MainViewController::floorFailureTransitionCallback() {}
void MainViewController::whisperFailureTransitionCallback() {}
void MainViewController::tuningFailureRetryTimerFired() {}
