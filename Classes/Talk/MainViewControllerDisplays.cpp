// The public view's renderings (tuning, tuning failed, tuned and idle, someone else talking),
// what each talk view sets up when it becomes visible, and the end of the animated view change.
#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/MainViewControllerTexts.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/SafeFormat.h"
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

using MainViewControllerTexts::kTable;
using MainViewControllerTexts::text;

// Seconds before a failed tuning is tried again.
constexpr int kTuningFailureRetryMilliseconds = 5000;
// How long a refused floor or a failed or rejected whisper is shown.
constexpr int kFailureDisplayMilliseconds = 3000;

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
    showFeaturedChannelsOnFirstRun();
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
        // A ban or a missing key names the frequency refused (a seek's target too): the display
        // shows it, and the retry tunes it.
        if (cause == FailureCauseFrequencyLocked || cause == FailureCauseFrequencyBanned) {
            const std::int64_t refused = gandryClientValue->getCurrentFrequency();
            if (refused >= publicChannelFrequencyLabel->minimum() && refused <= publicChannelFrequencyLabel->maximum()) {
                publicChannelFrequencyLabel->setFrequency(static_cast<std::int32_t>(refused));
            }
        }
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

    case PublicFloorRequested:
        setHitZoneVisibility(false);
        publicChannelFrequencyLabel->setChannelAction(QString());
        break;

    case PublicTalking:
        publicChannelFrequencyLabel->setChannelAction(text("PUBLIC_STATE_YOU_HAVE_FLOOR_LABEL"));
        if (!selfParticipant.isNull()) {
            publicChannelFrequencyLabel->setFloorParticipant(*selfParticipant);
        }
        break;

    case PublicFloorDenied:
        publicChannelFrequencyLabel->setChannelAlert(text("PUBLIC_STATE_FLOOR_DENIED_LABEL"));
        setTalkButtonImage(QStringLiteral("button_red.png"), QIcon::Normal);
        showFailureButton();
        pttButton->unstick();
        publicChannelFrequencyLabel->setSlidingEnabled(true);
        showPublicHitZone();
        floorFailureTransitionTimer.start(kFailureDisplayMilliseconds, false,
                                          [this] { floorFailureTransitionCallback(); });
        break;

    default:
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


// ---- The whisper and friends-whisper renderings ------------------------------------------------

namespace {

QString nameOf(const ParticipantPointer& participant) {
    return participant.isNull() ? QString() : participant->name();
}

// The whisper view's failure text by the client's failure cause.
const char* whisperFailureKey(int cause) {
    switch (cause) {
    case FailureCausePartyDenied: return "WHISPER_STATE_PARTY_DENIED";
    case FailureCausePartyBusy: return "WHISPER_STATE_PARTY_BUSY";
    case FailureCausePartyAudioInterrupted: return "WHISPER_STATE_PARTY_AUDIO_INTERRUPTED";
    case FailureCausePartyUnreachable: return "WHISPER_STATE_PARTY_UNREACHABLE";
    default: return "WHISPER_STATE_WHISPER_DENIED";
    }
}

const char* friendsFailureKey(int cause) {
    switch (cause) {
    case FailureCausePartyDenied: return "FRIENDS_STATE_PARTY_DENIED";
    case FailureCausePartyBusy: return "FRIENDS_STATE_PARTY_BUSY";
    case FailureCausePartyAudioInterrupted: return "WHISPER_STATE_PARTY_AUDIO_INTERRUPTED";
    case FailureCausePartyUnreachable: return "FRIENDS_STATE_PARTY_UNREACHABLE";
    case FailureCauseNotAvailable: return "FRIENDS_STATE_UNAVAILABLE";
    default: return "FRIENDS_STATE_WHISPER_DENIED";
    }
}

} // namespace

void MainViewController::showFailureButton() {
    setTalkButtonImage(QStringLiteral("button_red.png"), QIcon::Disabled);
    pttButton->setEnabled(false);
}

void MainViewController::setListMode(UsersViewController* list, bool on) {
    list->setSlidingEnabled(on);
    setHitZoneVisibility(on);
}

void MainViewController::switchToWhisperState() { renderWhisperView(false); }

void MainViewController::switchToFriendsWhisperState() { renderWhisperView(true); }

// The two whisper views share their renderer; where they differ the friends view's texts, list
// and images are taken.
void MainViewController::renderWhisperView(bool friends) {
    sliderDial->switchToWhisper();
    QLabel* label = friends ? friendsWhisperLabel : whisperLabel;
    UsersViewController* list = friends ? friendsWhisperUsersListView : whisperUsersListView;
    ParticipantsArray& listed = friends ? friendsUsers : channelUsers;
    const std::int32_t state = friends ? pttFriendsWhisperStateValue : pttWhisperStateValue;
    const int cause = gandryClientValue ? gandryClientValue->getFailureCause() : FailureCauseNone;
    const bool mayTalk = !isAnonymous() && !(audioControllerValue && audioControllerValue->isListenOnly()) &&
                         !whisperHoldPending;

    switch (state) {
    case WhisperIdle:
        label->setText(QString());
        setTalkButtonImage(QStringLiteral("button_gray.png"), QIcon::Disabled);
        if (friends) {
            const FriendPointer selected = selectedWhisperFriend();
            setTalkButtonImage(!selected.isNull() && selected->online() ? QStringLiteral("button_friends.png")
                                                                        : QStringLiteral("button_friends_offline.png"),
                               QIcon::Normal);
            pttButton->setEnabled(friendsUsers.count() > 0 && mayTalk);
        } else {
            setTalkButtonImage(QStringLiteral("button_amber.png"), QIcon::Normal);
            pttButton->setEnabled(usersListCount(whisperUsersListView) > 0 && mayTalk);
        }
        setListMode(list, true);
        TextAnimation::fadeInText(hitZoneLabel, text(friends ? "FRIENDS_STATE_HITZONE_SWITCH_TO_PUBLIC"
                                                             : "WHISPER_STATE_SWITCH_TO_FRIENDS_HITZONE"));
        if (!friends && pttPublicStateValue == PublicListening && floorParticipantAnnounceId == 0) {
            QString message;
            if (!floorParticipant.isNull() && floorParticipant->isAnonymous()) {
                message = text("WIHSPER_STATE_GUEST_ON_FLOOR_ALERT");
            } else if (!floorParticipant.isNull()) {
                message = formatText(text("WIHSPER_STATE_USER_ON_FLOOR_ALERT"), {floorParticipant->name()});
            } else {
                message = text("WHISPER_STATE_UNKNOWN_ON_FLOOR_ALERT");
            }
            floorParticipantAnnounceId =
                announceAlertsController->showAlertMessageType(message, AlertsViewController::TypeFloorSpeaker);
        } else if (pttPublicStateValue != PublicListening) {
            hideFloorAnnouncement();
        }
        if (favesArea != nullptr) {
            favesArea->setFavesMode(0);
            favesArea->show();
        }
        if (friends || !friendWhisper) {
            whisperParticipantId = 0;
            whisperParticipant.reset();
        }
        break;

    case WhisperRequesting:
        label->setText(QString());
        setListMode(list, false);
        break;

    case WhisperWhispering:
        if (friends) {
            TextAnimation::bounceText(label, formatText(text(offlineFriendWhisper ? "FRIENDS_STATE_OFFLINE_WHISPERING_TO_USER"
                                                                                  : "FRIENDS_STATE_WHISPERING_TO_USER"),
                                                        {nameOf(selectedWhisperFriend())}));
        } else {
            TextAnimation::bounceText(label, formatText(text("WHISPER_STATE_WHISPERING_TO_USER_LABEL"),
                                                        {nameOf(selectedWhisperParticipant())}));
        }
        setListMode(list, false);
        break;

    case WhisperFailed: {
        const QString party = friends ? nameOf(selectedWhisperFriend()) : nameOf(selectedWhisperParticipant());
        const QString failure = text(friends ? friendsFailureKey(cause) : whisperFailureKey(cause));
        TextAnimation::bounceText(label, friends && cause == FailureCauseNotAvailable ? failure
                                                                                     : formatText(failure, {party}));
        showFailureButton();
        setListMode(list, false);
        whisperFailureTransitionTimer.start(kFailureDisplayMilliseconds, false,
                                            [this] { whisperFailureTransitionCallback(); });
        break;
    }

    case WhisperIncoming: {
        const bool fromFriend = friends || friendWhisper;
        if (whisperParticipant.isNull()) {
            TextAnimation::bounceText(label, text(fromFriend ? "FRIENDS_STATE_WHISPER_FROM_UNKNOWN_LABEL"
                                                             : "WHISPER_STATE_WHISPER_FROM_UNKNOWN_LABEL"));
        } else {
            TextAnimation::bounceText(label, formatText(text(fromFriend ? "FRIENDS_STATE_WHISPER_FROM_USER_LABEL"
                                                                        : "WHISPER_STATE_WHISPER_FROM_USER_LABEL"),
                                                        {whisperParticipant->name()}));
        }
        setHitZoneVisibility(true);
        showFailureButton();
        TextAnimation::fadeInText(hitZoneLabel, text(friends ? "FRIENDS_STATE_HITZONE_REJECT_OR_BLOCK"
                                                             : "WHISPER_STATE_HITZONE_REJECT_OR_IGNORE"));
        const qsizetype row = listed.getParticipantIndexWithId(whisperParticipantId);
        if (row >= 0) {
            list->selectIndexAnimated(static_cast<int>(row), true);
        }
        list->setSlidingEnabled(false);
        hideWhisperAnnouncement();
        break;
    }

    case WhisperInterrupted:
        TextAnimation::bounceText(label, text(cause == FailureCausePartyAudioInterrupted
                                                  ? "WHISPER_STATE_WHISPER_INTERRUPTED_LABEL"
                                                  : "WHISPER_STATE_WHISPER_REJECTED_LABEL"));
        showFailureButton();
        setListMode(list, false);
        whisperFailureTransitionTimer.start(kFailureDisplayMilliseconds, false,
                                            [this] { whisperFailureTransitionCallback(); });
        break;

    default:
        break;
    }

    switchToState(friends ? StateFriendsWhisper : StateWhisper);
    updateFriendsButton();
    updateBackgroundingButton();
    updateAudioControlButton();
    updateSettingsButton();
    updateMWIButton();
}

void MainViewController::floorFailureTransitionCallback() {
    floorFailureTransitionTimer.stop();
    if (pttPublicStateValue != PublicFloorDenied) {
        return;
    }
    if (pttWhisperStateValue == WhisperIncoming) {
        switchToWhisperState();
    } else if (pttFriendsWhisperStateValue == WhisperIncoming) {
        switchToFriendsWhisperState();
    } else {
        switchPublicState(PublicIdle);
        switchToPublicState();
    }
}

void MainViewController::whisperFailureTransitionCallback() {
    whisperFailureTransitionTimer.stop();
    if (pttWhisperStateValue == WhisperFailed || pttWhisperStateValue == WhisperInterrupted) {
        switchWhisperState(whisperParticipantId != 0 && !friendWhisper ? WhisperIncoming : WhisperIdle);
        switchToWhisperState();
    } else if (pttFriendsWhisperStateValue == WhisperFailed || pttFriendsWhisperStateValue == WhisperInterrupted) {
        switchFriendsWhisperState(whisperParticipantId != 0 && friendWhisper ? WhisperIncoming : WhisperIdle);
        switchToFriendsWhisperState();
    }
}
