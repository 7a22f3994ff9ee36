#include "Classes/Social/TellAFriend.h"

#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/TimerService.h"
#include "Classes/Social/TwitterMessageViewController.h"
#include "Classes/Social/TwitterSignInViewController.h"

#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QInputDialog>

namespace {

const QString tableName = QStringLiteral("TellAFriend");

QString text(const char* key) { return StringTable::text(tableName, QLatin1String(key)); }

// The mail subject, read once.
const QString& emailSubject() {
    static const QString subject = text("EMAIL_SUBJECT");
    return subject;
}

// Whether a desktop-entry association file names a program for the scheme's links.
bool associates(const QString& path, const QByteArray& mimeType) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith(mimeType + '=') && line.size() > mimeType.size() + 1) {
            return true;
        }
    }
    return false;
}

} // namespace

TellAFriend::TellAFriend() = default;
TellAFriend::~TellAFriend() = default;

TellAFriend* TellAFriend::get() {
    static QMutex lock;
    static TellAFriend* instance = nullptr;
    QMutexLocker locker(&lock);
    if (!instance) {
        instance = new TellAFriend();
    }
    return instance;
}

bool TellAFriend::hasSms() {
    const QByteArray mimeType = QByteArrayLiteral("x-scheme-handler/sms");
    QStringList files;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        files << folder + QStringLiteral("/mimeapps.list");
    }
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        files << folder + QStringLiteral("/applications/mimeapps.list")
              << folder + QStringLiteral("/applications/mimeinfo.cache");
    }
    for (const QString& file : files) {
        if (associates(file, mimeType)) {
            return true;
        }
    }
    return false;
}

QWidget* TellAFriend::presenter() const {
    return inViewControllerValue ? inViewControllerValue.data() : ModalPresentation::rootPresenter();
}

void TellAFriend::showEmailWithBodyInViewController(const QString& body, QWidget* controller) {
    TellAFriend* shared = get();
    shared->emailBodyValue = body;
    shared->inViewControllerValue = controller;
    shared->showMail();
}

void TellAFriend::showSmsWithBodyInViewController(const QString& body, QWidget* controller) {
    TellAFriend* shared = get();
    shared->smsBodyValue = body;
    shared->inViewControllerValue = controller;
    shared->showSMS();
}

void TellAFriend::showTwitterWithBodyInViewController(const QString& body, QWidget* controller) {
    TellAFriend* shared = get();
    shared->twitterBodyValue = body;
    shared->inViewControllerValue = controller;
    shared->showTwitter();
}

void TellAFriend::showFacebookWallWithMessageInViewController(const QString& message, QWidget* controller) {
    TellAFriend* shared = get();
    shared->facebookMessageValue = message;
    shared->inViewControllerValue = controller;
    shared->showFacebookWall();
}

void TellAFriend::showFacebookStatusWithMessageInViewController(const QString& message, QWidget* controller) {
    TellAFriend* shared = get();
    shared->facebookStatusMessageValue = message;
    shared->inViewControllerValue = controller;
    shared->showFacebookStatus();
}

void TellAFriend::showFacebookAppRequestsWithMessageInViewController(const QString& message, QWidget* controller) {
    TellAFriend* shared = get();
    shared->facebookAppRequestsMessageValue = message;
    shared->inViewControllerValue = controller;
    shared->showFacebookAppRequests();
}

void TellAFriend::showWithEmailBodySmsBodyTwitterBodyFacebookStatusFacebookAppRequestMessage(
    const QString& emailBody, const QString& smsBody, const QString& twitterBody, const QString& facebookStatus,
    const QString& facebookAppRequestMessage) {
    TellAFriend* shared = get();
    shared->emailBodyValue = emailBody;
    shared->smsBodyValue = smsBody;
    shared->twitterBodyValue = twitterBody;
    shared->facebookStatusMessageValue = facebookStatus;
    shared->facebookAppRequestsMessageValue = facebookAppRequestMessage;
    shared->facebookMessageValue = text("FACEBOOK_WALL_DEFAULT_MESSAGE");
    QWidget* root = ModalPresentation::rootPresenter();
    shared->inViewControllerValue = root;
    QStringList buttons;
    if (hasSms()) {
        buttons << QStringLiteral("ACTION_SHEET_SMS");
    }
    buttons << QStringLiteral("ACTION_SHEET_EMAIL") << QStringLiteral("ACTION_SHEET_FACEBOOK")
            << QStringLiteral("ACTION_SHEET_TWITTER");
    delete shared->menu.data();
    shared->menu = ActionSheet::fromTable(tableName, QString(), buttons, QStringLiteral("ACTION_SHEET_CANCEL"));
    connect(shared->menu, &ActionSheet::clickedButtonAtIndex, shared, &TellAFriend::menuAnswered);
    if (root) {
        shared->menu->showInView(root);
    } else {
        appLog(QStringLiteral("Tell a friend: no root screen to show the menu in"));
    }
}

void TellAFriend::menuAnswered(int index) {
    const bool withSms = menu && menu->numberOfButtons() > 4;
    // Without the text-message row every index moves up by one.
    switch (withSms ? index : index + 1) {
    case 0:
        showSMS();
        break;
    case 1:
        showMail();
        break;
    case 2: {
        delete facebookSheet.data();
        facebookSheet = ActionSheet::fromTable(
            tableName, QStringLiteral("ACTION_SHEET_FACEBOOK_TITLE"),
            {QStringLiteral("ACTION_SHEET_FACEBOOK_APP_REQUESTS"), QStringLiteral("ACTION_SHEET_FACEBOOK_WALL"),
             QStringLiteral("ACTION_SHEET_FACEBOOK_STATUS")},
            QStringLiteral("ACTION_SHEET_CANCEL"));
        connect(facebookSheet, &ActionSheet::clickedButtonAtIndex, this, &TellAFriend::facebookSheetAnswered);
        if (QWidget* view = presenter()) {
            facebookSheet->showInView(view);
        }
        break;
    }
    case 3:
        showTwitter();
        break;
    default:
        break;
    }
}

void TellAFriend::facebookSheetAnswered(int index) {
    switch (index) {
    case 0:
        showFacebookAppRequests();
        break;
    case 1:
        showFacebookWall();
        break;
    case 2:
        showFacebookStatus();
        break;
    default:
        break;
    }
}

void TellAFriend::showMail() { doShowMail(); }

void TellAFriend::doShowMail() {
    // The desktop's mail program takes a mailto: link with the subject and the body as plain
    // text; it reports nothing back.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(emailSubject())));
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                   QTextDocumentFragment::fromHtml(emailBodyValue).toPlainText())));
    QUrl mail(QStringLiteral("mailto:"));
    mail.setQuery(query);
    if (!QDesktopServices::openUrl(mail)) {
        delete emailAlertView.data();
        emailAlertView = AlertView::fromTable(presenter(), tableName, QStringLiteral("ALERT_NO_EMAIL_TITLE"),
                                              text("ALERT_NO_EMAIL_BODY"), QString(),
                                              {QStringLiteral("ALERT_NO_EMAIL_BUTTON_DISMISS")});
        emailAlertView->show();
    }
}

void TellAFriend::showSMS() {
    // No message composer on the desktop: the number is asked for instead.
    showSMSContactPicker();
}

void TellAFriend::showSMSContactPicker() {
    delete numberPicker.data();
    numberPicker = new QInputDialog(presenter());
    numberPicker->setWindowModality(Qt::WindowModal);
    numberPicker->setLabelText(text("SMS_NUMBER_PROMPT"));
    numberPicker->setInputMode(QInputDialog::TextInput);
    numberPicker->setAttribute(Qt::WA_DeleteOnClose);
    connect(numberPicker, &QInputDialog::textValueSelected, this, [this](const QString& number) {
        smsNumberValue = number.trimmed();
        if (smsNumberValue.isEmpty()) {
            return;
        }
        // The picker goes first; the question follows at the next turn of the event loop.
        TimerService::shared().start(0, this, [this] { showSMSAlert(); });
    });
    numberPicker->open();
}

void TellAFriend::showSMSAlert() {
    delete smsAlertView.data();
    smsAlertView = AlertView::fromTable(presenter(), tableName, QStringLiteral("ALERT_SWITCH_TO_SMS_APP_TITLE"),
                                        text("ALERT_SWITCH_TO_SMS_APP_BODY"), QString(),
                                        {QStringLiteral("ALERT_SWTICH_TO_SMS_APP_BUTTON_LAUNCH")});
    connect(smsAlertView, &AlertView::clickedButtonAtIndex, this, &TellAFriend::smsAlertAnswered);
    smsAlertView->show();
}

void TellAFriend::smsAlertAnswered() {
    if (AlertView* answered = smsAlertView) {
        smsAlertView = nullptr;
        answered->deleteLater();
    }
    QGuiApplication::clipboard()->setText(smsBodyValue);
    // The number is the user's typing: encoded, it cannot add to the link.
    QDesktopServices::openUrl(QUrl(QStringLiteral("sms:") + QString::fromLatin1(QUrl::toPercentEncoding(smsNumberValue, "+")),
                                   QUrl::StrictMode));
}

void TellAFriend::showFacebookWall() {
    FacebookWrapper* wrapper = FacebookWrapper::sharedWrapper();
    wrapper->setDelegate(this);
    wrapper->dialogAndParams(QStringLiteral("stream.publish"),
                             {{QStringLiteral("message"), facebookMessageValue},
                              {QStringLiteral("link"), text("FACEBOOK_WALL_LINK")},
                              {QStringLiteral("caption"), text("FACEBOOK_WALL_LINK_CAPTION")},
                              {QStringLiteral("picture"), text("FACEBOOK_WALL_IMAGE_URL")},
                              {QStringLiteral("description"), text("FACEBOOK_WALL_DESCRIPTION")}});
}

void TellAFriend::showFacebookStatus() {
    FacebookWrapper* wrapper = FacebookWrapper::sharedWrapper();
    wrapper->setDelegate(this);
    wrapper->dialogAndParams(QStringLiteral("stream.publish"), {{QStringLiteral("message"), facebookStatusMessageValue}});
}

void TellAFriend::showFacebookAppRequests() {
    FacebookWrapper* wrapper = FacebookWrapper::sharedWrapper();
    wrapper->setDelegate(this);
    wrapper->dialogAndParams(QStringLiteral("apprequests"), {{QStringLiteral("message"), facebookAppRequestsMessageValue}});
}

void TellAFriend::showTwitter() {
    Settings& settings = Settings::sharedSettings();
    QWidget* from = presenter();
    if (!from) {
        appLog(QStringLiteral("Tell a friend: no screen to show Twitter on"));
        return;
    }
    if (!settings.twitterUsername().isEmpty() && !settings.twitterPassword().isEmpty()) {
        auto* compose = new TwitterMessageViewController();
        compose->setMessageBody(twitterBodyValue);
        ModalPresentation::present(from, compose);
    } else {
        auto* signIn = new TwitterSignInViewController();
        signIn->setMessageBody(twitterBodyValue);
        ModalPresentation::present(from, signIn);
    }
}
