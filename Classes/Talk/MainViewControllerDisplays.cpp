// The public view's renderings (tuning, tuning failed, tuned and idle, someone else talking),
// what each talk view sets up when it becomes visible, and the end of the animated view change.
#include "Classes/Talk/MainViewController.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/AudioBarsView.h"
#include "Classes/Talk/FavesView.h"
#include "Classes/Talk/SliderDialView.h"
#include "Classes/Talk/TextAnimation.h"
#include "Classes/Talk/UIStickButton.h"
#include "Classes/Talk/UsersViewController.h"
#include "Client/CDistributedGandryClient.h"

#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastParticipantAttributes.pb.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

const QString kTable = QStringLiteral("MainViewController");

QString text(const char* key) {
    return StringTable::text(kTable, QString::fromLatin1(key));
}

// Seconds before a failed tuning is tried again.
constexpr int kTuningFailureRetryMilliseconds = 5000;

} // namespace

void MainViewController::hideFloorAnnouncement() {
    if (floorParticipantAnnounceId != 0) {
        announceAlertsController->hideAlertMessage(floorParticipantAnnounceId);
        floorParticipantAnnounceId = 0;
    }
}

void MainViewController::hideWhisperAnnouncement() {
    if (whisperParticipantAnnounceId != 0) {
        announceAlertsController->hideAlertMessage(whisperParticipantAnnounceId);
        whisperParticipantAnnounceId = 0;
    }
}

void MainViewController::quietPublic() {
    pttButton->setEnabled(false);
    announceAlertsController->clear();
    floorParticipantAnnounceId = 0;
    whisperParticipantAnnounceId = 0;
    publicChannelUsersNumberLabel->setText(QString());
    setHitZoneVisibility(false);
}

void MainViewController::showPublicHitZone() {
    setHitZoneVisibility(true);
    TextAnimation::fadeInText(hitZoneLabel, text("PUBLIC_STATE_SWITCH_TO_WHISPER_HITZONE"));
}

void MainViewController::switchToPublicState() {
    sliderDial->switchToPublic();

    switch (pttPublicStateValue) {
    case PublicTuning:
        floorParticipant.reset();
        channelUsers.removeAllParticipants();
        channelAnonymousUsers.removeAllParticipants();
        whisperUsersListView->clearUsers();
        updateVoteoutStatus(VOTEOUT_GREEN);
        setTalkButtonImage(QStringLiteral("button_gray.png"), QIcon::Disabled);
        publicChannelFrequencyLabel->setFlashing(true);
        publicChannelFrequencyLabel->channelNameLabel()->setText(QString());
        publicChannelFrequencyLabel->setChannelAction(text("PUBLIC_STATE_TUNING_TITLE"));
        publicChannelFrequencyLabel->setLanguageISO(QString());
        quietPublic();
        if (floorHoldTimer.isActive()) {
            floorHoldTimer.stop();
            floorHoldPending = false;
        }
        hideFloorAnnouncement();
        break;

    case PublicTuningFailed: {
        publicChannelFrequencyLabel->setFlashing(true);
        publicChannelFrequencyLabel->channelNameLabel()->setText(QString());
        const int cause = gandryClientValue->getFailureCause();
        publicChannelFrequencyLabel->setChannelAlert(
            text(cause == FailureCauseFrequencyLocked   ? "PUBLIC_STATE_TUNING_FAILED_NO_KEY_TITLE"
                 : cause == FailureCauseFrequencyBanned ? "PUBLIC_STATE_TUNING_FAILED_BANNED_TITLE"
                                                        : "PUBLIC_STATE_TUNING_FAILED_TITLE"));
        quietPublic();
        Settings::sharedSettings().setChannel(publicChannelFrequencyLabel->frequency());
        tuningFailureRetryTimer.start(kTuningFailureRetryMilliseconds, false,
                                      [this] { tuningFailureRetryTimerFired(); });
        break;
    }

    case PublicIdle: {
        publicChannelFrequencyLabel->setFlashing(false);
        publicChannelFrequencyLabel->setChannelAction(QString());
        publicChannelFrequencyLabel->channelNameLabel()->setText(
            QString::fromStdString(gandryClientValue->getNodeAttributes().topic()));
        updateChannelUsersCount();
        updateVoteoutStatus(gandryClientValue->getParticipantAttributes().voteout_status());
        setTalkButtonImage(QStringLiteral("button_green.png"), QIcon::Normal);
        setTalkButtonImage(QStringLiteral("button_gray.png"), QIcon::Disabled);
        const bool listenOnly = gandryClientValue->isListenOnly() ||
                                (audioControllerValue && audioControllerValue->isListenOnly());
        pttButton->setEnabled(!listenOnly && !floorHoldPending);
        pttButton->unstick();
        showPublicHitZone();
        if (favesArea != nullptr) {
            favesArea->setFavesMode(1);
            favesArea->show();
        }
        publicChannelFrequencyLabel->setSlidingEnabled(true);
        publicChannelFrequencyLabel->stopTimer();
        floorParticipantId = 0;
        floorParticipant.reset();
        break;
    }

    case PublicListening:
        updateFloorParticipant();
        setTalkButtonImage(QStringLiteral("button_red.png"), QIcon::Disabled);
        pttButton->setEnabled(false);
        pttButton->unstick();
        publicChannelFrequencyLabel->setSlidingEnabled(true);
        showPublicHitZone();
        if (pttWhisperStateValue == WhisperIdle || pttFriendsWhisperStateValue == WhisperIdle) {
            hideWhisperAnnouncement();
        }
        hideFloorAnnouncement();
        break;

    default:
        // The user's own floor (requested, talking, denied) is drawn by the talk button's code.
        break;
    }

    switchToState(StatePublic);
    updateFriendsButton();
    updateBackgroundingButton();
    updateAudioControlButton();
    updateSettingsButton();
    updateMWIButton();
}

void MainViewController::setUpTalkView(SliderDialViewDelegate* dialDelegate, std::int32_t dialSteps,
                                       const QString& zoneImage, const QColor& captionColour) {
    sliderDial->setDelegate(dialDelegate);
    sliderDial->setSliderSteps(dialSteps);
    setHitZoneLook(zoneImage, captionColour);
}

// A talk view coming to the front decides what the dial turns and how the hit zone looks.
void MainViewController::setPublicStateVisible(bool visible) {
    if (visible) {
        setUpTalkView(publicChannelFrequencyLabel, 5, QStringLiteral("zone_green.png"), Colors::pttHitGreen());
    }
}

void MainViewController::setWhisperStateVisible(bool visible) {
    if (visible) {
        setUpTalkView(whisperUsersListView, 1, QStringLiteral("zone_amber.png"), Colors::pttHitAmber());
    }
}

void MainViewController::setFriendsWhisperStateVisible(bool visible) {
    if (visible) {
        setUpTalkView(friendsWhisperUsersListView, 1, QStringLiteral("zone_friends.png"), Colors::pttHitFriends());
    }
}

void MainViewController::viewsTransitionCallbackFinishedContext(std::int32_t previousState) {
    if (previousState != StateNone && previousState != pttStateValue && previousState >= 0 &&
        previousState < static_cast<std::int32_t>(std::size(stateViews))) {
        stateViews[previousState]->hide();
    }
    publicAudioBarsView->show();
    whisperAudioBarsView->show();
    hitZone->setEnabled(true);
}

// ---- Drawn by the talk button's and the whisper's code ------------------------------------

void MainViewController::switchToWhisperState() { switchToState(StateWhisper); }
void MainViewController::switchToFriendsWhisperState() { switchToState(StateFriendsWhisper); }
void MainViewController::floorFailureTransitionCallback() {}
void MainViewController::whisperFailureTransitionCallback() {}
