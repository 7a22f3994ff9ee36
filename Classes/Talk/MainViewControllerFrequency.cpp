// Frequency changes from the talk screen: the dial settling on a number, the dial's seek
// buttons, the media keys, and the retry after a tuning failure.
#include "Classes/Talk/MainViewController.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/Settings.h"
#include "Client/CDistributedGandryClient.h"

#include <QtGui/QKeyEvent>

bool MainViewController::clientAcceptsTuning() const {
    // The client tunes and seeks only once registered; a change that arrives before (the media
    // keys reach the screen in any state) or after a loss stays on the screen.
    switch (gandryStatus()) {
    case StatusRegistered:
    case StatusTuning:
    case StatusTuned:
    case StatusTuningFailed:
        return true;
    default:
        appLog(QStringLiteral("Frequency change ignored in client status %1").arg(gandryStatus()));
        return false;
    }
}

void MainViewController::frequencyTransientChanged() {
    tuningFailureRetryTimer.stop();
}

void MainViewController::frequencyChanged() {
    doFrequencyChanged(false);
}

void MainViewController::tuningFailureRetryTimerFired() {
    tuningFailureRetryTimer.stop();
    doFrequencyChanged(true);
}

void MainViewController::doFrequencyChanged(bool force) {
    const int shown = frequency();
    // Back on the frequency already tuned or tried: nothing to do.
    if (shown == Settings::sharedSettings().channel() && !force) {
        return;
    }
    if (!clientAcceptsTuning() || gandryClientValue->tuneToFrequency(static_cast<std::uint32_t>(shown)) != 1) {
        return;
    }
    publicChannelFrequencyLabel->setFlashing(true);
    switchToMainActive(true);
    switchPublicState(PublicTuning);
    switchToPublicState();
    Settings::sharedSettings().setChannel(shown);
}

void MainViewController::seekFrequency(bool forward) {
    if (pttPublicStateValue == PublicTuning || !clientAcceptsTuning()) {
        return;
    }
    publicChannelFrequencyLabel->setFlashing(true);
    if (forward) {
        gandryClientValue->requestFrequencyForwardSeek();
    } else {
        gandryClientValue->requestFrequencyBackwardSeek();
    }
    switchToMainActive(true);
    switchPublicState(PublicTuning);
    switchToPublicState();
}

void MainViewController::frequencyLeftButtonTapped() {
    seekFrequency(false);
}

void MainViewController::frequencyRightButtonTapped() {
    seekFrequency(true);
}

// Opens the participant menu; comes with the menu actions.
void MainViewController::frequencyTouchGestureMade() {}

void MainViewController::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_MediaPrevious:
        frequencyLeftButtonTapped();
        break;
    case Qt::Key_MediaNext:
        frequencyRightButtonTapped();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}
