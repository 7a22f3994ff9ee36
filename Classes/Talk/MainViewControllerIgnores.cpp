// The talk screen's ignore list (kept in the settings store, at most 20 names) and the abuse
// report to the web API with its answers.

#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/MainViewControllerTexts.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/UsersViewController.h"
#include "Client/CDistributedGandryClient.h"

#include "BroadcastParticipantAttributes.pb.h"

namespace {

using MainViewControllerTexts::kTable;
constexpr qsizetype kIgnoreListLimit = 20;

QStringList storedIgnoreList() {
    return Settings::sharedSettings().ignoreList().value_or(QStringList());
}

} // namespace

// The report's runner tells this object; it passes each answer on to the screen.
class ReportAbuseAnswers final : public URLRequestViewControllerDelegate {
public:
    explicit ReportAbuseAnswers(MainViewController* screen) : screen(screen) {}

    int implementedMethods() const override { return Failed | AttachView; }
    void URLRequestSuccessful(const QJsonValue&) override { screen->reportAbuseSucceeded(); }
    void URLRequestFailed(const QString& message) override { screen->reportAbuseFailed(message); }
    void URLRequestAttachView(QWidget* progressView) override { screen->reportAbuseAttachView(progressView); }

private:
    MainViewController* screen;
};

bool MainViewController::addIgnoreList(const ParticipantPointer& participant) {
    if (participant.isNull()) {
        return false;
    }
    const QString name = participant->name();
    QStringList list = storedIgnoreList();
    if (list.contains(name)) {
        return false;
    }
    if (list.size() >= kIgnoreListLimit) {
        ignoreListFullAlertView =
            AlertView::fromTable(this, kTable, QStringLiteral("ALERT_IGNORE_LIST_FULL_TITLE"),
                                 StringTable::text(kTable, QStringLiteral("ALERT_IGNORE_LIST_FULL_BODY")),
                                 QStringLiteral("ALERT_IGNORE_LIST_FULL_BUTTON_DISMISS"), {});
        ignoreListFullAlertView->setAttribute(Qt::WA_DeleteOnClose);
        ignoreListFullAlertView->show();
        return false;
    }
    list.append(name);
    Settings::sharedSettings().setIgnoreList(list);

    if (friendsControllerValue != nullptr) {
        const ParticipantsArray& friends = friendsControllerValue->friendsArray();
        const qsizetype index = friends.getParticipantIndexWithName(name);
        if (index >= 0) {
            const FriendPointer friendRecord =
                qSharedPointerDynamicCast<Friend>(friends.getParticipantAtIndex(index));
            if (!friendRecord.isNull()) {
                friendRecord->setIgnored(true);
                friendsControllerValue->handleFriendIgnoreChange(friendRecord);
            }
        }
    }
    const qsizetype row = channelUsers.getParticipantIndexWithId(participant->participantId());
    if (row >= 0) {
        channelUsers.getParticipantAtIndex(row)->setIgnored(true);
        whisperUsersListView->userChangedAtIndexUpdateAnimated(static_cast<int>(row), true);
    }
    return true;
}

void MainViewController::removeIgnoreListEntryForUsername(const QString& username) {
    if (gandryClientValue) {
        gandryClientValue->removeWhisperIgnore(username.toStdString());
    }
    QStringList list = storedIgnoreList();
    list.removeAll(username);
    Settings::sharedSettings().setIgnoreList(list);

    const qsizetype row = channelUsers.getParticipantIndexWithName(username);
    if (row >= 0) {
        channelUsers.getParticipantAtIndex(row)->setIgnored(false);
        whisperUsersListView->userChangedAtIndexUpdateAnimated(static_cast<int>(row), true);
    }
    if (friendsControllerValue != nullptr) {
        const ParticipantsArray& friends = friendsControllerValue->friendsArray();
        const qsizetype index = friends.getParticipantIndexWithName(username);
        if (index >= 0) {
            const FriendPointer friendRecord =
                qSharedPointerDynamicCast<Friend>(friends.getParticipantAtIndex(index));
            if (!friendRecord.isNull()) {
                friendRecord->setIgnored(false);
                friendsControllerValue->handleFriendIgnoreChange(friendRecord);
            }
        }
    }
}

void MainViewController::removeIgnoreListEntry(int index) {
    const QStringList list = storedIgnoreList();
    if (index >= 0 && index < list.size()) {
        removeIgnoreListEntryForUsername(list.at(index));
    }
}

void MainViewController::reportAbuseAbuserAdminSource(const QString& username, bool abuserAdmin,
                                                      const QString& source) {
    const QString token = Settings::sharedSettings().facebookAccessToken();
    const int ownAdmin = gandryClientValue ? gandryClientValue->getParticipantAttributes().admin_status() : 0;
    const URLRequestViewController::Parameters parameters{
        {QStringLiteral("authtype"), gandryAuthenticationTypeValue},
        {QStringLiteral("username"), gandryUsernameValue},
        {QStringLiteral("password"), gandryPasswordValue.isNull() ? QString("") : gandryPasswordValue},
        {QStringLiteral("fbtoken"), token.isNull() ? QString("") : token},
        {QStringLiteral("abusingUsername"), username},
        {QStringLiteral("admin"), formatText(QStringLiteral("%d"), {ownAdmin > 0 ? 1 : 0})},
        {QStringLiteral("abuserAdmin"), formatText(QStringLiteral("%d"), {abuserAdmin ? 1 : 0})},
        {QStringLiteral("frequency"), formatText(QStringLiteral("%d"), {frequency()})},
        {QStringLiteral("source"), source},
    };
    if (!reportAbuseAnswers) {
        reportAbuseAnswers = std::make_shared<ReportAbuseAnswers>(this);
    }
    requestController = URLRequestViewController::create();
    requestController->startRequestParametersDelegate(QStringLiteral("ReportAbuse.php"), parameters,
                                                      reportAbuseAnswers.get());
}

void MainViewController::reportAbuseAttachView(QWidget* progressView) {
    if (pttStateValue == StateAuthentication) {
        return;
    }
    if (ZelkAppDelegate* delegate = ZelkAppDelegate::sharedDelegate()) {
        delegate->addToRootView(progressView);
    }
}

void MainViewController::reportAbuseFailed(const QString& message) {
    if (pttStateValue == StateAuthentication && pttAuthenticationStateValue == AuthenticationProbing) {
        // A new sign-in run is probing: the screen goes back to the disconnected view.
        switchDisconnectedState(DisconnectedToSignIn);
        switchToDisconnectedState();
        return;
    }
    // The server's text goes in as a value, never as a format.
    reportAbuseConfirmation = AlertView::fromTable(
        this, kTable, QStringLiteral("ALERT_REPORT_ABUSE_FAILED_TITLE"),
        formatText(StringTable::text(kTable, QStringLiteral("ALERT_REPORT_ABUSE_FAILED_BODY")), {message}),
        QStringLiteral("ALERT_REPORT_ABUSE_FAILED_BUTTON_DISMISS"), {});
    reportAbuseConfirmation->setAttribute(Qt::WA_DeleteOnClose);
    reportAbuseConfirmation->show();
}

void MainViewController::reportAbuseSucceeded() {
    if (pttStateValue == StateAuthentication && pttAuthenticationStateValue == AuthenticationProbing) {
        return;
    }
    reportAbuseConfirmation =
        AlertView::fromTable(this, kTable, QStringLiteral("ALERT_REPORT_ABUSE_DONE_TITLE"),
                             StringTable::text(kTable, QStringLiteral("ALERT_REPORT_ABUSE_DONE_BODY")),
                             QStringLiteral("ALERT_REPORT_ABUSE_DONE_BUTTON_DISMISS"), {});
    reportAbuseConfirmation->setAttribute(Qt::WA_DeleteOnClose);
    reportAbuseConfirmation->show();
}
