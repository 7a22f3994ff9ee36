// The talk screen's menu actions: the action sheets opened from the lists, the frequency
// display and the audio button, what each chosen entry does, and the do-not-disturb state, sent
// to the server and applied to the audio controller's muting and the do-not-disturb line.
#include "Classes/Talk/MainViewController.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Channel/FeaturedChannelsViewController.h"
#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/Friend.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/SystemSound.h"
#include "Classes/Services/UsageEvents.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Social/ManageFriendsViewController.h"
#include "Classes/Social/RemoveIgnoresViewController.h"
#include "Classes/Social/TellAFriend.h"
#include "Classes/Talk/AudioVolumeDialog.h"
#include "Classes/Talk/UsersViewController.h"
#include "Client/CDistributedGandryClient.h"

#include "ClientGandryAdminService.zelk.h"
#include "FrequencyBanParticipant.pb.h"
#include "FriendRequest.pb.h"
#include "GandryClientFrequencyBanListService.zelk.h"
#include "GandryClientFriendsService.zelk.h"
#include "RemoveChannelAdminsRequest.pb.h"
#include "SetAdminRequest.pb.h"

#include <QtWidgets/QLabel>

namespace {

// The do-not-disturb line's key for the stored state; none for other values.
QString dndTextKey(int publicDnd, int whisperDnd) {
    static const struct {
        int publicDnd;
        int whisperDnd;
        const char* key;
    } lines[] = {
        {DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE, "ALL_WHISPER_MUTE_ON"},
        {DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_FRIENDS, "FRIENDS_WHISPER_MUTE_ON"},
        {DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_CHANNEL, "CHANNEL_WHISPER_MUTE_ON"},
        {DND_PUBLIC_MUTE, DND_WHISPER_MUTE_NONE, "PUBLIC_MUTE_ON"},
        {DND_PUBLIC_MUTE, DND_WHISPER_MUTE_CHANNEL, "PUBLIC_AND_CHANNEL_WHISPER_MUTE_ON"},
        {DND_PUBLIC_MUTE, DND_WHISPER_MUTE_FRIENDS, "PUBLIC_AND_FRIENDS_WHISPER_MUTE_ON"},
        {DND_PUBLIC_MUTE, DND_WHISPER_MUTE, "PUBLIC_AND_ALL_WHISPER_MUTE_ON"},
    };
    for (const auto& line : lines) {
        if (line.publicDnd == publicDnd && line.whisperDnd == whisperDnd) {
            return QString::fromLatin1(line.key);
        }
    }
    return QString();
}

const QString kActionsTable = QStringLiteral("MainViewController");

std::function<QWidget*()>& supportScreenMaker() {
    static std::function<QWidget*()> maker;
    return maker;
}

QString actionText(const char* key) { return StringTable::text(kActionsTable, QString::fromLatin1(key)); }

// A friends-service request about one user name, sent without waiting for its answer.
template <class TCall>
void sendFriendRequest(const TalkScreenHandle& talkScreen, const QString& username, TCall call) {
    FriendRequest request;
    request.set_username(username.toStdString());
    callService(&CDistributedGandryClient::getGandryClientFriendsService, talkScreen,
                [&](CGandryClientFriendsService& service, CRpcEndPoint* endPoint) {
                    call(service, endPoint, request);
                });
}

} // namespace

void MainViewController::setSupportScreenMaker(std::function<QWidget*()> maker) {
    supportScreenMaker() = std::move(maker);
}

// ---- Opening the sheets ------------------------------------------------------------------------

MainActionSheetsController* MainViewController::newActionSheetsController() {
    if (mainActionSheetsController) {
        mainActionSheetsController->deleteLater();
    }
    mainActionSheetsController = new MainActionSheetsController(this);
    mainActionSheetsController->setDelegate(this);
    return mainActionSheetsController;
}

bool MainViewController::isVoteOutAvailable() const {
    for (qsizetype index = 0; index < channelUsers.count(); ++index) {
        if (channelUsers.getParticipantAtIndex(index)->admin()) {
            return false;
        }
    }
    return true;
}

void MainViewController::usersTouchGestureMade(UsersViewController* list) {
    MainActionSheetsController* sheets = newActionSheetsController();
    sheets->setAnonymous(isAnonymous());
    sheets->setAdminStatus(gandryClientValue ? gandryClientValue->getParticipantAttributes().admin_status() : 0);
    sheets->setVoteOutAvailable(isVoteOutAvailable());
    const int row = list->getSelectedUserIndex();
    if (list == whisperUsersListView) {
        sheets->setWhisperMode(true);
        const ParticipantPointer participant = row >= 0 ? channelUsers.getParticipantAtIndex(row) : ParticipantPointer();
        sheets->setWhisperParticipant(participant);
        sheets->setCurrentFriend(participant && friendsControllerValue != nullptr &&
                                 friendsControllerValue->friendsArray().getParticipantIndexWithName(participant->name()) >= 0);
    } else if (list == friendsWhisperUsersListView) {
        sheets->setFriendsWhisperMode(true);
        sheets->setCurrentFriend(true);
        sheets->setFriendsWhisperParticipant(row >= 0 ? friendsUsers.getParticipantAtIndex(row) : ParticipantPointer());
    }
    const ParticipantPointer current = sheets->currentParticipant();
    sheets->setHasKey(current && frequencyLocksControllerValue != nullptr &&
                      frequencyLocksControllerValue->hasKey(current->name()));
    sheets->setPublicParticipant(ParticipantPointer());
    sheets->showInView(this);
}

void MainViewController::usersSwipeGestureMade(UsersViewController* list) {
    if (list == friendsWhisperUsersListView && friendsControllerValue != nullptr) {
        friendsControllerValue->setViewOffline(!friendsControllerValue->viewOffline());
    }
}

void MainViewController::frequencyTouchGestureMade() {
    MainActionSheetsController* sheets = newActionSheetsController();
    sheets->setAnonymous(isAnonymous());
    sheets->setAdminStatus(gandryClientValue ? gandryClientValue->getParticipantAttributes().admin_status() : 0);
    sheets->setVoteOutAvailable(isVoteOutAvailable());
    sheets->setPublicMode(true);
    sheets->setWhisperParticipant(ParticipantPointer());
    sheets->setPublicParticipant(floorParticipant);
    sheets->setCurrentFriend(floorParticipant && friendsControllerValue != nullptr &&
                             friendsControllerValue->friendsArray().getParticipantIndexWithName(floorParticipant->name()) >= 0);
    sheets->setHasKey(floorParticipant && frequencyLocksControllerValue != nullptr &&
                      frequencyLocksControllerValue->hasKey(floorParticipant->name()));
    sheets->showInView(this);
}

void MainViewController::audioControlButtonPressed() {
    MainActionSheetsController* sheets = newActionSheetsController();
    sheets->setAnonymous(isAnonymous());
    sheets->setAdminStatus(gandryClientValue ? gandryClientValue->getParticipantAttributes().admin_status() : 0);
    sheets->setDNDStatus(Settings::sharedSettings().DNDStatus());
    sheets->showAudioInView(this);
}

// ---- The chosen entry ----------------------------------------------------------------------------

// The sheet was opened on a participant who may have left since: the entry acts only on one who
// is still on the frequency (or, in the friends list, still a friend).
ParticipantPointer MainViewController::presentActionParticipant() const {
    if (!mainActionSheetsController) {
        return ParticipantPointer();
    }
    const ParticipantPointer participant = mainActionSheetsController->currentParticipant();
    if (!participant) {
        return participant;
    }
    if (mainActionSheetsController->friendsWhisperMode()) {
        const bool friendNow = friendsControllerValue != nullptr &&
                               friendsControllerValue->friendsArray().getParticipantIndexWithName(participant->name()) >= 0;
        return friendNow ? participant : ParticipantPointer();
    }
    const std::uint32_t id = participant->participantId();
    const bool tunedIn = channelUsers.getParticipantIndexWithId(id) >= 0 ||
                         channelAnonymousUsers.getParticipantIndexWithId(id) >= 0;
    return tunedIn ? participant : ParticipantPointer();
}

void MainViewController::showActionAlert(const QString& titleKey, const QString& message, const QString& cancelKey) {
    AlertView* alert = AlertView::fromTable(this, kActionsTable, titleKey, message, cancelKey, {});
    actionAlertValue = alert;
    connect(alert, &AlertView::clickedButtonAtIndex, alert, &QObject::deleteLater);
    alert->show();
}

void MainViewController::showAdminConfirmation(QPointer<AlertView> MainViewController::*field, const QString& keyPrefix,
                                               const QString& name) {
    AlertView* alert = AlertView::fromTable(
        this, kActionsTable, keyPrefix + QStringLiteral("_TITLE"),
        formatText(StringTable::text(kActionsTable, keyPrefix + QStringLiteral("_BODY")), {name}),
        keyPrefix + QStringLiteral("_BUTTON_NO"), {keyPrefix + QStringLiteral("_BUTTON_YES")});
    this->*field = alert;
    actionAlertValue = alert;
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this, alert](int index) {
        answerAdminConfirmation(alert, index);
        alert->deleteLater();
    });
    alert->show();
}

// The confirmations' yes buttons. The participant is read again when the answer comes, so one
// who left meanwhile is not made an admin; a temporary admin needs the frequency still tuned.
void MainViewController::answerAdminConfirmation(AlertView* alert, int buttonIndex) {
    if (buttonIndex != 1) {
        return;
    }
    const ParticipantPointer participant = presentActionParticipant();
    if (!participant || !gandryClientValue) {
        return;
    }
    if (alert == makeAdminConfirmation) {
        if (gandryStatus() == StatusTuned) {
            gandryClientValue->setAdmin(participant->participantId(), true);
        }
    } else if (alert == makePermAdminConfirmation) {
        SetAdminRequest request;
        request.set_participant_id(participant->participantId());
        request.set_admin_status(ADMIN_FREQUENCY_PERM);
        callService(&CDistributedGandryClient::getClientGandryAdminService, handle(),
                    [&](CClientGandryAdminService& service, CRpcEndPoint* endPoint) {
                        service.setPermAdmin(endPoint, request, nullptr);
                    });
    }
}

void MainViewController::presentOnRoot(QWidget* screen) {
    ZelkAppDelegate* delegate = ZelkAppDelegate::sharedDelegate();
    if (delegate == nullptr || delegate->rootViewController() == nullptr) {
        delete screen;
        return;
    }
    ModalPresentation::present(delegate->rootViewController(), screen, true);
}

void MainViewController::presentFeaturedChannels(bool popular) {
    auto* featured = new FeaturedChannelsViewController(handle());
    if (popular) {
        featured->setSelectedSegment(FeaturedChannelsViewController::SegmentPopular);
    }
    presentOnRoot(featured);
}

void MainViewController::showFeaturedChannelsOnFirstRun() {
    Settings& settings = Settings::sharedSettings();
    if (settings.installationFirstRun()) {
        presentFeaturedChannels(true);
        settings.setInstallationFirstRun(false);
    }
}

void MainViewController::showVolumeDialog() {
    if (volumeDialogValue) {
        volumeDialogValue->raise();
        return;
    }
    auto* dialog = new AudioVolumeDialog(audioControllerValue.get(), this);
    volumeDialogValue = dialog;
    dialog->show();
}

void MainViewController::voteOutSet(const ParticipantPointer& participant, bool out) {
    if (!participant || !gandryClientValue) {
        return;
    }
    // Voting back in is for admins only: an admin status lost since the sheet opened sends nothing.
    if (!out && gandryClientValue->getParticipantAttributes().admin_status() < 1) {
        return;
    }
    gandryClientValue->voteOut(participant->participantId(), out);
    sound(VoteOutSound)->play();
}

void MainViewController::mainActionSheetButtonPressedType(std::int32_t type) {
    const bool publicSheet = mainActionSheetsController && mainActionSheetsController->publicMode();
    CDistributedGandryClient* client = gandryClientValue.get();
    switch (type) {
    case ACTION_SHEET_NONE:
    case ACTION_SHEET_CANCEL:
        if (mainActionSheetsController) {
            mainActionSheetsController->deleteLater();
            mainActionSheetsController = nullptr;
        }
        return;
    case ACTION_SHEET_WHISPER_IGNORE_LIST: {
        countUsageEvent(QStringLiteral("IgnoreListActionSheet"));
        auto* ignores = new RemoveIgnoresViewController;
        ignores->setTalkScreen(handle());
        presentOnRoot(new FlipsideViewController(ignores));
        return;
    }
    case ACTION_SHEET_CHANNELS_LIST:
        presentFeaturedChannels(false);
        return;
    case ACTION_SHEET_TELL_FRIEND: {
        countUsageEvent(QStringLiteral("TellFriendActionSheet"));
        const QString user = gandryUsernameValue;
        const QString frequencyText =
            formatText(QStringLiteral("%03d"), {client ? static_cast<int>(client->getCurrentFrequency()) : 0});
        const QString email = isAnonymous() ? actionText("TELL_FRIEND_ANONYMOUS_EMAIL_BODY")
                                            : formatText(actionText("TELL_FRIEND_EMAIL_BODY"), {user});
        TellAFriend::showWithEmailBodySmsBodyTwitterBodyFacebookStatusFacebookAppRequestMessage(
            email, formatText(actionText("TELL_FRIEND_SMS_BODY"), {user}),
            formatText(actionText("TELL_FRIEND_TWITTER_BODY"), {frequencyText, user}),
            formatText(actionText("TELL_FRIEND_FACEBOOK_STATUS"), {frequencyText, user}),
            formatText(actionText("TELL_FRIEND_FACEBOOK_APP_REQUESTS_MESSAGE"), {user}));
        return;
    }
    case ACTION_SHEET_SIGN_OUT:
        manualSignoutValue = true;
        disconnect();
        return;
    case ACTION_SHEET_MUTE_WHISPER:
    case ACTION_SHEET_MUTE_FRIENDS_WHISPER:
    case ACTION_SHEET_MUTE_PUBLIC:
    case ACTION_SHEET_UNMUTE_WHISPER:
    case ACTION_SHEET_UNMUTE_FRIENDS_WHISPER:
    case ACTION_SHEET_UNMUTE_PUBLIC: {
        Settings& settings = Settings::sharedSettings();
        ParticipantDndStatus status = settings.DNDStatus();
        const int whisper = status.whisper_dnd();
        switch (type) {
        case ACTION_SHEET_MUTE_WHISPER:
            status.set_whisper_dnd(whisper == DND_WHISPER_MUTE_FRIENDS || whisper == DND_WHISPER_MUTE
                                       ? DND_WHISPER_MUTE
                                       : DND_WHISPER_MUTE_CHANNEL);
            break;
        case ACTION_SHEET_MUTE_FRIENDS_WHISPER:
            status.set_whisper_dnd(whisper == DND_WHISPER_MUTE_CHANNEL || whisper == DND_WHISPER_MUTE
                                       ? DND_WHISPER_MUTE
                                       : DND_WHISPER_MUTE_FRIENDS);
            break;
        case ACTION_SHEET_UNMUTE_WHISPER:
            status.set_whisper_dnd(whisper == DND_WHISPER_MUTE ? DND_WHISPER_MUTE_FRIENDS : DND_WHISPER_MUTE_NONE);
            break;
        case ACTION_SHEET_UNMUTE_FRIENDS_WHISPER:
            status.set_whisper_dnd(whisper == DND_WHISPER_MUTE ? DND_WHISPER_MUTE_CHANNEL : DND_WHISPER_MUTE_NONE);
            break;
        default:
            status.set_public_dnd(type == ACTION_SHEET_MUTE_PUBLIC ? DND_PUBLIC_MUTE : DND_PUBLIC_MUTE_NONE);
            break;
        }
        settings.setDNDStatus(status);
        updateDNDStatus();
        return;
    }
    case ACTION_SHEET_AUDIO_CONTROL:
        showVolumeDialog();
        return;
    case ACTION_SHEET_MANAGE_FRIENDS: {
        auto* friends = new ManageFriendsViewController;
        friends->setFriendsController(friendsControllerValue);
        presentOnRoot(friends);
        return;
    }
    case ACTION_SHEET_FRIEND_SHOUTOUT: {
        const QString name = friendsWhisperUsersListView->getSelectedTextForCol(0);
        const auto friendRecord =
            qSharedPointerDynamicCast<Friend>(friendsUsers.getParticipantAtIndex(friendsUsers.getParticipantIndexWithName(name)));
        if (name.isEmpty() || !friendRecord) {
            return;
        }
        if (friendRecord->online()) {
            showActionAlert(QStringLiteral("ALERT_SHOUTOUT_TITLE"),
                            formatText(actionText("ALERT_SHOUTOUT_FAILED_ONLINE_BODY"), {friendRecord->name()}),
                            QStringLiteral("ALERT_SHOUTOUT_BUTTON_DISMISS"));
        } else {
            friendsControllerValue->sendShoutout(friendRecord);
            showActionAlert(QStringLiteral("ALERT_SHOUTOUT_TITLE"),
                            formatText(actionText("ALERT_SHOUTOUT_SENT_BODY"), {friendRecord->name(), friendRecord->name()}),
                            QStringLiteral("ALERT_SHOUTOUT_BUTTON_DISMISS"));
        }
        return;
    }
    case ACTION_SHEET_SUPPORT:
        if (supportScreenMaker()) {
            presentOnRoot(new FlipsideViewController(supportScreenMaker()()));
        }
        return;
    default:
        break;
    }

    // The entries about the sheet's participant.
    const ParticipantPointer participant = presentActionParticipant();
    if (!participant || client == nullptr) {
        return;
    }
    const QString name = participant->name();
    switch (type) {
    case ACTION_SHEET_ADD_IGNORE:
        if (addIgnoreList(participant)) {
            client->addWhisperIgnore(name.toStdString());
        }
        break;
    case ACTION_SHEET_VOTE_OUT:
    case ACTION_SHEET_ADMIN_VOTE_OUT:
        voteOutSet(participant, true);
        break;
    case ACTION_SHEET_VOTE_IN:
        voteOutSet(participant, false);
        break;
    case ACTION_SHEET_REPORT_ABUSE:
    case ACTION_SHEET_ADMIN_REPORT_ABUSE:
        countUsageEvent(QStringLiteral("ReportAbuseActionSheet"));
        reportAbuseAbuserAdminSource(name, participant->admin(),
                                     publicSheet ? QStringLiteral("PublicMode") : QStringLiteral("WhisperMode"));
        break;
    case ACTION_SHEET_MAKE_TEMP_ADMIN:
        showAdminConfirmation(&MainViewController::makeAdminConfirmation, QStringLiteral("ALERT_MAKE_ADMIN_CONFIRM"), name);
        break;
    case ACTION_SHEET_MAKE_PERM_ADMIN:
        showAdminConfirmation(&MainViewController::makePermAdminConfirmation,
                              QStringLiteral("ALERT_MAKE_PERM_ADMIN_CONFIRM"), name);
        break;
    case ACTION_SHEET_TAKE_TEMP_ADMIN:
        // Taking the role away needs the frequency still tuned.
        if (gandryStatus() == StatusTuned) {
            client->setAdmin(participant->participantId(), false);
        }
        break;
    case ACTION_SHEET_TAKE_PERM_ADMIN: {
        RemoveChannelAdminsRequest request;
        request.add_admins()->set_username(name.toStdString());
        callService(&CDistributedGandryClient::getClientGandryAdminService, handle(),
                    [&](CClientGandryAdminService& service, CRpcEndPoint* endPoint) {
                        service.removeChannelAdmins(endPoint, request, nullptr);
                    });
        break;
    }
    case ACTION_SHEET_ADD_FRIEND:
        sendFriendRequest(
            handle(), name,
            [](CGandryClientFriendsService& service, CRpcEndPoint* endPoint, const FriendRequest& request) {
                service.requestFriend(endPoint, request, nullptr);
            });
        showActionAlert(QStringLiteral("ALERT_ADD_FRIEND_TITLE"), formatText(actionText("ALERT_ADD_FRIEND_BODY"), {name}),
                        QStringLiteral("ALERT_ADD_FRIEND_BUTTON_DISMISS"));
        break;
    case ACTION_SHEET_FRIEND_TUNE:
        if (const auto friendRecord = qSharedPointerDynamicCast<Friend>(participant)) {
            tuneToFrequency(friendRecord->frequency());
        }
        break;
    case ACTION_SHEET_BLOCK_FRIEND:
        sendFriendRequest(
            handle(), name,
            [](CGandryClientFriendsService& service, CRpcEndPoint* endPoint, const FriendRequest& request) {
                service.blockFriend(endPoint, request, nullptr);
            });
        break;
    case ACTION_SHEET_UNBLOCK_FRIEND:
        sendFriendRequest(
            handle(), name,
            [](CGandryClientFriendsService& service, CRpcEndPoint* endPoint, const FriendRequest& request) {
                service.unblockFriend(endPoint, request, nullptr);
            });
        break;
    case ACTION_SHEET_REMOVE_IGNORE:
        removeIgnoreListEntryForUsername(name);
        break;
    case ACTION_SHEET_FREQUENCY_BAN: {
        FrequencyBanParticipantRequest request;
        request.set_gandry_id(participant->participantId());
        callService(&CDistributedGandryClient::getGandryClientFrequencyBanListService, handle(),
                    [&](CGandryClientFrequencyBanListService& service, CRpcEndPoint* endPoint) {
                        service.ban(endPoint, request, nullptr);
                    });
        break;
    }
    case ACTION_SHEET_GIVE_KEY:
        if (frequencyLocksControllerValue != nullptr) {
            frequencyLocksControllerValue->giveKey(name);
        }
        break;
    case ACTION_SHEET_REVOKE_KEY:
        if (frequencyLocksControllerValue != nullptr) {
            frequencyLocksControllerValue->takeKey(name);
        }
        break;
    default:
        break;
    }
}

// ---- Do not disturb ------------------------------------------------------------------------------

void MainViewController::updateDNDStatus() {
    if (isAnonymous()) {
        dndStatusLabel->setText(QString());
        return;
    }
    const ParticipantDndStatus status = Settings::sharedSettings().DNDStatus();
    gandryClientValue->setDndStatus(status);

    AUAudioController* audio = audioControllerValue.get();
    if (status.public_dnd() == DND_PUBLIC_MUTE_NONE) {
        audio->setFloorMuting(false);
    } else if (status.public_dnd() == DND_PUBLIC_MUTE) {
        audio->setFloorMuting(true);
    }
    switch (status.whisper_dnd()) {
    case DND_WHISPER_MUTE_NONE:
        audio->setWhisperMuting(false);
        break;
    case DND_WHISPER_MUTE_CHANNEL:
        audio->setWhisperMuting(pttWhisperStateValue == WhisperIncoming);
        break;
    case DND_WHISPER_MUTE_FRIENDS:
        audio->setWhisperMuting(pttFriendsWhisperStateValue == WhisperIncoming);
        break;
    case DND_WHISPER_MUTE:
        audio->setWhisperMuting(true);
        break;
    default:
        break;
    }
    const QString key = dndTextKey(status.public_dnd(), status.whisper_dnd());
    dndStatusLabel->setText(key.isEmpty() ? QString() : StringTable::text(QStringLiteral("MainViewController"), key));
}
