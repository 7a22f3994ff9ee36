// The talk screen's talk button, floor and whisper requests: presses and releases in the three
// talk views, the hold-offs after a release, the hit zone under the button, the client's
// sub-status changes and floor and whisper events, and the user's own vote-out status.

#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/MainViewControllerTexts.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/SystemSound.h"
#include "Classes/Services/TimerService.h"
#include "Classes/Services/UsageEvents.h"
#include "Classes/Shell/DeviceServices.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/MainViewControllerLink.h"
#include "Classes/Talk/UIStickButton.h"
#include "Classes/Talk/UsersViewController.h"
#include "Client/CDistributedGandryClient.h"
#include "FriendRequest.pb.h"
#include "GandryClientFriendsService.zelk.h"
#include "Rpc/CConnectionRpcEndPoint.h"

#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastParticipantAttributes.pb.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using MainViewControllerTexts::kTable;
using MainViewControllerTexts::text;

constexpr int kWhisperHoldMilliseconds = 1000;
constexpr int kIgnoreHoldMilliseconds = 2000;

} // namespace

// ---- Shared steps --------------------------------------------------------------------------------

bool MainViewController::listenOnlyNow() const {
    return (gandryClientValue && gandryClientValue->isListenOnly()) ||
           (audioControllerValue && audioControllerValue->isListenOnly());
}

bool MainViewController::clientTakesWhisperRequest() const {
    return gandryClientValue && gandryClientValue->getStatus() == StatusTuned &&
           gandryClientValue->getSubStatus() == SubStatusIdle;
}

ParticipantPointer MainViewController::selectedWhisperParticipant() const {
    if (whisperUsersListView == nullptr) {
        return ParticipantPointer();
    }
    const QString name = whisperUsersListView->getSelectedTextForCol(0);
    const qsizetype index = name.isEmpty() ? -1 : channelUsers.getParticipantIndexWithName(name);
    return index >= 0 ? channelUsers.getParticipantAtIndex(index) : ParticipantPointer();
}

FriendPointer MainViewController::selectedWhisperFriend() const {
    if (friendsWhisperUsersListView == nullptr) {
        return FriendPointer();
    }
    const QString name = friendsWhisperUsersListView->getSelectedTextForCol(0);
    const qsizetype index = name.isEmpty() ? -1 : friendsUsers.getParticipantIndexWithName(name);
    return index >= 0 ? qSharedPointerDynamicCast<Friend>(friendsUsers.getParticipantAtIndex(index))
                      : FriendPointer();
}

std::int32_t MainViewController::floorCountdownStart(std::int32_t floorTimeLimit,
                                                     std::int64_t elapsedMilliseconds) {
    const float steps =
        std::ceil(static_cast<float>(std::max<std::int64_t>(elapsedMilliseconds, 0)) / 2000.0f);
    // The server's limit may be any 32-bit number, which a float does not hold exactly: the
    // difference is taken in whole numbers wide enough for both and kept within 32 bits.
    const std::int64_t start = static_cast<std::int64_t>(floorTimeLimit) - static_cast<std::int64_t>(steps);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(start, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// ---- The talk button ---------------------------------------------------------------------------

void MainViewController::pttButtonPressed() {
    if (audioControllerValue && audioControllerValue->isInterruption()) {
        return;
    }
    DeviceServices& device = DeviceServices::shared();
    originalIdleTimerDisabled = device.idleTimerDisabled();
    device.setIdleTimerDisabled(true);

    switch (pttStateValue) {
    case StatePublic:
        pttButton->setSticky(Settings::sharedSettings().stickyButton());
        if (pttPublicStateValue == PublicIdle) {
            gandryClientValue->requestFloor();
            requestFloorTime = TimerService::shared().nowMilliseconds();
        }
        publicChannelFrequencyLabel->setSlidingEnabled(false);
        break;

    case StateWhisper: {
        pttButton->setSticky(false);
        if (pttPublicStateValue == PublicTalking || pttWhisperStateValue != WhisperIdle) {
            break;
        }
        // A row that names nobody (no selection, or the participant has left) sends nothing.
        const ParticipantPointer party = selectedWhisperParticipant();
        if (party.isNull()) {
            break;
        }
        gandryClientValue->requestWhisper(party->participantId());
        friendWhisper = false;
        countUsageEvent(QStringLiteral("WhisperModeTalk"));
        break;
    }

    case StateFriendsWhisper: {
        pttButton->setSticky(false);
        if (pttPublicStateValue == PublicTalking || pttFriendsWhisperStateValue != WhisperIdle) {
            break;
        }
        const FriendPointer party = selectedWhisperFriend();
        // The client takes a friend whisper only while tuned with nothing of its own under way.
        if (party.isNull() || !clientTakesWhisperRequest()) {
            break;
        }
        if (party->online()) {
            gandryClientValue->requestFriendWhisper(party->participantId());
            offlineFriendWhisper = false;
        } else {
            gandryClientValue->requestOfflineFriendWhisper(party->name().toStdString());
            offlineFriendWhisper = true;
        }
        friendWhisper = true;
        countUsageEvent(QStringLiteral("FriendsModeTalk"));
        break;
    }

    default:
        break;
    }
}

void MainViewController::pttButtonReleased() {
    DeviceServices::shared().setIdleTimerDisabled(originalIdleTimerDisabled);
    // An audio controller without a microphone never streams, so it has nothing to stop.
    AUAudioController* audio =
        audioControllerValue && !audioControllerValue->isListenOnly() ? audioControllerValue.get() : nullptr;

    switch (pttStateValue) {
    case StatePublic: {
        // Held from here on, so that the idle rendering of a cancelled request leaves the
        // button off for the fairness hold.
        floorHoldPending = true;
        if (pttPublicStateValue == PublicTalking) {
            // The recorder first hands out what it captured and closes the stream; only then is
            // the floor given back, so that the end of the speech is not cut off.
            if (audio != nullptr) {
                audio->stopFloorStreaming();
            }
            gandryClientValue->releaseFloor();
        } else if (pttPublicStateValue == PublicFloorRequested) {
            gandryClientValue->cancelFloorRequest();
            if (audio != nullptr) {
                audio->stopFloorStreaming();
            }
            switchPublicState(PublicIdle);
        }
        const std::uint32_t hold = gandryClientValue->getNodeAttributes().floor_fairness_hold_millis();
        floorHoldTimer.start(static_cast<int>(std::min<std::uint32_t>(hold, 24u * 3600u * 1000u)), false,
                             [this] { floorHoldTimerCallback(); });
        publicChannelFrequencyLabel->setSlidingEnabled(true);
        break;
    }

    case StateWhisper:
    case StateFriendsWhisper: {
        const bool friends = pttStateValue == StateFriendsWhisper;
        if (audio != nullptr) {
            audio->stopWhisperStreaming();
        }
        const std::int32_t state = friends ? pttFriendsWhisperStateValue : pttWhisperStateValue;
        if (state == WhisperWhispering) {
            if (!friends) {
                gandryClientValue->releaseWhisper();
            } else if (offlineFriendWhisper) {
                gandryClientValue->releaseOfflineFriendWhisper();
            } else {
                gandryClientValue->releaseFriendWhisper();
            }
        } else if (state == WhisperRequesting) {
            if (!friends) {
                gandryClientValue->cancelWhisperRequest();
            } else if (offlineFriendWhisper) {
                gandryClientValue->cancelOfflineFriendWhisperRequest();
            } else {
                gandryClientValue->cancelFriendWhisperRequest();
            }
        }
        if (state != WhisperFailed && state != WhisperInterrupted) {
            whisperHoldPending = true;
            whisperHoldTimer.start(kWhisperHoldMilliseconds, false, [this] { whisperHoldTimerCallback(); });
        }
        break;
    }

    default:
        break;
    }
}

void MainViewController::floorHoldTimerCallback() {
    floorHoldTimer.stop();
    floorHoldPending = false;
    if (pttStateValue == StatePublic && pttPublicStateValue == PublicIdle && audioControllerValue &&
        !audioControllerValue->isListenOnly()) {
        pttButton->setEnabled(!gandryClientValue->isListenOnly());
    }
}

void MainViewController::whisperHoldTimerCallback() {
    whisperHoldTimer.stop();
    whisperHoldPending = false;
    if (pttStateValue != StateWhisper && pttStateValue != StateFriendsWhisper) {
        return;
    }
    const std::int32_t state =
        pttStateValue == StateWhisper ? pttWhisperStateValue : pttFriendsWhisperStateValue;
    if (state == WhisperIncoming) {
        pttButton->setEnabled(false);
    } else if (!(audioControllerValue && audioControllerValue->isListenOnly())) {
        pttButton->setEnabled(true);
    }
}

// ---- The hit zone ------------------------------------------------------------------------------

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

void MainViewController::hitZoneButtonPressed() {
    ignoreHitzoneButtonRelease = false;
    const bool incoming =
        (pttStateValue == StateWhisper && pttWhisperStateValue == WhisperIncoming) ||
        (pttStateValue == StateFriendsWhisper && pttFriendsWhisperStateValue == WhisperIncoming);
    if (incoming) {
        whisperRejectionPressedTimer.start(kIgnoreHoldMilliseconds, false,
                                           [this] { ignoreUserTimerFired(); });
    }
}

void MainViewController::hitZoneButtonReleased() {
    if (ignoreHitzoneButtonRelease) {
        return;
    }
    const bool incoming =
        (pttStateValue == StateWhisper && pttWhisperStateValue == WhisperIncoming) ||
        (pttStateValue == StateFriendsWhisper && pttFriendsWhisperStateValue == WhisperIncoming);
    if (incoming) {
        if (whisperRejectionPressedTimer.isActive()) {
            whisperRejectionPressedTimer.stop();
            whisperRejectedValue = true;
            gandryClientValue->rejectWhisper();
            hideWhisperAnnouncement();
        }
        return;
    }
    const auto cancelWhisperHold = [this] {
        whisperHoldTimer.stop();
        whisperHoldPending = false;
    };
    if (pttStateValue == StatePublic &&
        (pttPublicStateValue == PublicIdle || pttPublicStateValue == PublicListening ||
         pttPublicStateValue == PublicFloorDenied)) {
        cancelWhisperHold();
        switchToWhisperState();
    } else if (pttStateValue == StateWhisper && pttWhisperStateValue == WhisperIdle) {
        cancelWhisperHold();
        switchToFriendsWhisperState();
    } else if (pttStateValue == StateFriendsWhisper && pttFriendsWhisperStateValue == WhisperIdle) {
        switchToPublicState();
    }
}

void MainViewController::ignoreUserTimerFired() {
    whisperRejectionPressedTimer.stop();
    whisperRejectedValue = true;
    if (audioControllerValue) {
        audioControllerValue->rejectWhisperAudio();
    }
    const QString name = whisperParticipant.isNull() ? QString() : whisperParticipant->name();
    ignoredParticipantName = name.toUtf8();

    if (pttStateValue == StateFriendsWhisper) {
        blockUserAlert = new AlertView(this, formatText(text("ALERT_BLOCK_FRIEND_CONFIRM_TITLE"), {name}),
                                       formatText(text("ALERT_BLOCK_FRIEND_CONFIRM_BODY"), {name}),
                                       text("ALERT_BLOCK_FRIEND_CONFIRM_CANCEL"),
                                       {text("ALERT_BLOCK_FRIEND_CONFIRM_BLOCK")});
        AlertView* alert = blockUserAlert;
        connect(alert, &AlertView::clickedButtonAtIndex, this, [this, alert](int index) {
            if (index == 1) {
                countUsageEvent(QStringLiteral("HitZoneBlockUser"));
                sendBlockFriend(ignoredParticipantName);
            }
            alert->deleteLater();
        });
        alert->show();
    } else {
        countUsageEvent(QStringLiteral("HitZoneIgnoreUser"));
        // The server is asked to ignore the whisperer by name, and only when the name went on the
        // stored list: a whisperer unknown by name is nobody to ignore.
        const bool listed = !name.isEmpty() &&
                            (addIgnoreList(whisperParticipant) ||
                             Settings::sharedSettings().ignoreList().value_or(QStringList()).contains(name));
        if (listed && !ignoredParticipantName.isEmpty() && ignoreListFullAlertView.isNull()) {
            gandryClientValue->addWhisperIgnore(ignoredParticipantName.toStdString());
        }
        if (ignoreListFullAlertView.isNull() || !ignoreListFullAlertView->isVisible()) {
            ignoreUserAlert = new AlertView(this, text("ALERT_WHISPER_IGNORE_ADDED_TITLE"),
                                            formatText(text("ALERT_WHISPER_IGNORE_ADDED_BODY"), {name}),
                                            text("ALERT_WHISPER_IGNORE_ADDED_BUTTON_DISMISS"),
                                            {text("ALERT_WHISPER_IGNORE_ADDED_BUTTON_REPORT")});
            AlertView* alert = ignoreUserAlert;
            connect(alert, &AlertView::clickedButtonAtIndex, this, [this, alert](int index) {
                if (index == 1 && !ignoredParticipantName.isEmpty()) {
                    countUsageEvent(QStringLiteral("ReportAbuseIgnoreAlert"));
                    reportAbuseAbuserAdminSource(QString::fromUtf8(ignoredParticipantName), false,
                                                 QStringLiteral("IncomingWhisper"));
                }
                alert->deleteLater();
            });
            alert->show();
        }
    }
    ignoreHitzoneButtonRelease = true;
}

void MainViewController::sendBlockFriend(const QByteArray& username) {
    if (username.isEmpty() || !gandryClientValue) {
        return;
    }
    CRpcServiceBinding<CGandryClientFriendsService> binding =
        gandryClientValue->getGandryClientFriendsService();
    if (binding.service == nullptr || binding.endPoint == nullptr) {
        return;
    }
    FriendRequest request;
    request.set_username(username.toStdString());
    binding.service->blockFriend(binding.endPoint, request, nullptr);
    binding.endPoint->refRelease();
}

// ---- The client's sub-status changes -----------------------------------------------------------

void MainViewController::allIdle() {
    switch (pttStateValue) {
    case StatePublic:
        if (audioControllerValue && !audioControllerValue->isListenOnly()) {
            audioControllerValue->stopFloorStreaming();
        }
        switchPublicState(PublicIdle);
        break;
    case StateWhisper:
        if (pttWhisperStateValue == WhisperIncoming && audioControllerValue) {
            audioControllerValue->rejectWhisperAudio();
        }
        switchWhisperState(WhisperIdle);
        break;
    case StateFriendsWhisper:
        if (pttFriendsWhisperStateValue == WhisperIncoming && audioControllerValue) {
            audioControllerValue->rejectWhisperAudio();
        }
        switchFriendsWhisperState(WhisperIdle);
        break;
    default:
        break;
    }
}

void MainViewController::floorRequested() {
    switchPublicState(PublicFloorRequested);
    switchToPublicState();
}

namespace {

// Registers the start-of-talk completion: it runs on the sound engine's thread and only posts
// the screen's handler to the main thread.
void completeStartOfTalk(SystemSound* sound, const std::weak_ptr<MainViewControllerLink>& link) {
    sound->setCompletion([link] {
        if (const std::shared_ptr<MainViewControllerLink> live = link.lock()) {
            live->post([](MainViewController* screen) { screen->SOTSystemSoundCompletionCallback(); }, false);
        }
    });
}

} // namespace

void MainViewController::floorGranted() {
    if (pttPublicStateValue != PublicFloorRequested) {
        return;
    }
    completeStartOfTalk(sound(SOTSound), callbackLink);
    sound(SOTSound)->play();
    switchPublicState(PublicTalking);
    switchToPublicState();
}

void MainViewController::whisperRequested() {
    if (friendWhisper) {
        switchFriendsWhisperState(WhisperRequesting);
        switchToFriendsWhisperState();
    } else {
        switchWhisperState(WhisperRequesting);
        switchToWhisperState();
    }
}

void MainViewController::whisperGranted() {
    completeStartOfTalk(sound(WSOTSound), callbackLink);
    sound(WSOTSound)->play();
    if (friendWhisper) {
        switchFriendsWhisperState(WhisperWhispering);
        switchToFriendsWhisperState();
    } else {
        switchWhisperState(WhisperWhispering);
        switchToWhisperState();
    }
}

void MainViewController::SOTSystemSoundCompletionCallback() {
    AUAudioController* audio = audioControllerValue.get();
    if (audio == nullptr || audio->isListenOnly() || !gandryClientValue) {
        return;
    }
    if (pttStateValue == StateWhisper || pttStateValue == StateFriendsWhisper) {
        if (gandryClientValue->getSubStatus() == SubStatusWhispering) {
            audio->startWhisperStreaming();
        }
    } else if (pttStateValue == StatePublic && pttPublicStateValue == PublicTalking &&
               gandryClientValue->getSubStatus() == SubStatusFloorGranted) {
        // A release during the sound has already given the floor back: nothing starts then.
        audio->startFloorStreaming();
        const std::int64_t elapsed = TimerService::shared().nowMilliseconds() - requestFloorTime;
        publicChannelFrequencyLabel->startTimer(
            floorCountdownStart(gandryClientValue->getParticipantAttributes().floor_time_limit(), elapsed));
    }
}

// ---- The client's floor and whisper events -----------------------------------------------------

void MainViewController::floorPreempted() {
    sound(NACKSound)->play();
    if (audioControllerValue && !audioControllerValue->isListenOnly()) {
        audioControllerValue->stopFloorStreaming();
    }
    switchPublicState(PublicIdle);
    switchToPublicState();
}

void MainViewController::floorDenied() {
    sound(NACKSound)->play();
    if (pttPublicStateValue == PublicFloorRequested) {
        switchPublicState(PublicFloorDenied);
        switchToPublicState();
    }
}

void MainViewController::whisperDenied() {
    sound(NACKSound)->play();
    if (friendWhisper) {
        switchFriendsWhisperState(WhisperFailed);
        switchToFriendsWhisperState();
    } else {
        switchWhisperState(WhisperFailed);
        switchToWhisperState();
    }
}

void MainViewController::whisperRejected() {
    if (audioControllerValue && !audioControllerValue->isListenOnly()) {
        audioControllerValue->stopWhisperStreaming();
    }
    sound(NACKSound)->play();
    if (friendWhisper) {
        switchFriendsWhisperState(WhisperInterrupted);
        switchToFriendsWhisperState();
    } else {
        switchWhisperState(WhisperInterrupted);
        switchToWhisperState();
    }
}

void MainViewController::whisperPreempted() {
    sound(NACKSound)->play();
    if (audioControllerValue && !audioControllerValue->isListenOnly()) {
        audioControllerValue->stopWhisperStreaming();
    }
    if (pttStateValue == StateFriendsWhisper) {
        switchFriendsWhisperState(WhisperIdle);
        switchToFriendsWhisperState();
    } else if (pttStateValue == StateWhisper) {
        switchWhisperState(WhisperIdle);
        switchToWhisperState();
    }
}

// ---- The user's own vote-out status ------------------------------------------------------------

void MainViewController::votedOutNoVoice() {
    sound(VoteOutSound)->play();
    const QString message = text("ALERT_VOTED_OUT_BODY");
    DeviceServices& device = DeviceServices::shared();
    if (backgroundSupported && device.applicationState() == DeviceServices::ApplicationState::Background &&
        Settings::sharedSettings().backgroundNotifications()) {
        device.presentLocalNotification(message, QString(), QString());
    } else {
        votedOutAlert = new AlertView(this, text("ALERT_VOTED_OUT_TITLE"), message,
                                      text("ALERT_VOTED_OUT_BUTTON_DIUSMISS"), {});
        votedOutAlert->setAttribute(Qt::WA_DeleteOnClose);
        votedOutAlert->show();
    }
    updateVoteoutStatus(VOTEOUT_RED);
    if (pttStateValue == StatePublic) {
        setTalkButtonImage(QStringLiteral("button_gray.png"), QIcon::Disabled);
        pttButton->setEnabled(false);
    }
}

void MainViewController::votedOutOrange() {
    updateVoteoutStatus(VOTEOUT_ORANGE);
}

void MainViewController::votedOutGreen() {
    updateVoteoutStatus(VOTEOUT_GREEN);
    if (!listenOnlyNow()) {
        pttButton->setEnabled(true);
    }
}

void MainViewController::updateVoteoutStatus(int colour) {
    const char* image = colour == VOTEOUT_GREEN    ? "statusbar_gray.png"
                        : colour == VOTEOUT_ORANGE ? "statusbar_yellow.png"
                        : colour == VOTEOUT_RED    ? "statusbar_red.png"
                                                   : nullptr;
    if (image == nullptr || statusBarImageView == nullptr) {
        return;
    }
    statusBarImageView->setPixmap(QPixmap(QStringLiteral(":/Images/") + QString::fromLatin1(image)));
    statusBarImageView->setObjectName(QString::fromLatin1(image));
}

void MainViewController::voteOutStatusViewVoteOut(const ParticipantPointer& participant) {
    if (!participant.isNull() && gandryClientValue) {
        gandryClientValue->voteOut(participant->participantId(), true);
    }
}
