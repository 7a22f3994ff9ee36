// The talk screen's talk button, floor and whisper requests.

#include "Classes/Talk/MainViewController.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

void MainViewController::setHitZoneVisibility(bool visible) {
    if (visible && isAnonymous()) {
        return;
    }
    if (hitZone != nullptr) {
        hitZone->setVisible(visible);
    }
    if (hitZoneLabel != nullptr) {
        hitZoneLabel->setVisible(visible);
    }
}

void MainViewController::pttButtonPressed() {}
void MainViewController::pttButtonReleased() {}
void MainViewController::hitZoneButtonPressed() {}
void MainViewController::hitZoneButtonReleased() {}
void MainViewController::allIdle() {}
void MainViewController::floorRequested() {}
void MainViewController::floorGranted() {}
void MainViewController::whisperRequested() {}
void MainViewController::whisperGranted() {}
void MainViewController::floorPreempted() {}
void MainViewController::floorDenied() {}
void MainViewController::whisperDenied() {}
void MainViewController::whisperRejected() {}
void MainViewController::whisperPreempted() {}
void MainViewController::votedOutNoVoice() {}
void MainViewController::votedOutOrange() {}
void MainViewController::votedOutGreen() {}
void MainViewController::updateVoteoutStatus(int) {}
