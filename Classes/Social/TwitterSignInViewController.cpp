#include "Classes/Social/TwitterSignInViewController.h"

#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/TimerService.h"
#include "Classes/Social/TwitterMessageViewController.h"
#include "Classes/Services/ScreenStyle.h"
#include "ui_TwitterSignIn.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

const QString tableName = QStringLiteral("TwitterSignInViewController");
// The compose screen opens this long after the sign-in screen has gone.
constexpr int openMessageDelayMilliseconds = 20;

} // namespace

TwitterSignInViewController::TwitterSignInViewController(QWidget* parentWidget)
    : TwitterRequestScreen(tableName, parentWidget), ui(std::make_unique<Ui::TwitterSignIn>()) {
    ui->setupUi(this);
    // Dark, and painted by itself, wherever it is shown.
    ScreenStyle::makeDarkScreen(this);
    ScreenStyle::styleCheckBoxes(this);
    ui->usernameField->setPlaceholderText(StringTable::text(tableName, QStringLiteral("USERNAME_PLACEHOLDER")));
    ui->passwordField->setPlaceholderText(StringTable::text(tableName, QStringLiteral("PASSWORD_PLACEHOLDER")));
    ui->followSwitch->setText(StringTable::text(tableName, QStringLiteral("FOLLOW_LABEL")));
    connect(ui->saveButton, &QPushButton::clicked, this, &TwitterSignInViewController::savePresed);
    connect(ui->cancelButton, &QPushButton::clicked, this, &TwitterSignInViewController::cancelPressed);
    connect(ui->usernameField, &QLineEdit::returnPressed, this, &TwitterSignInViewController::savePresed);
    connect(ui->passwordField, &QLineEdit::returnPressed, this, &TwitterSignInViewController::savePresed);
    ui->usernameField->setFocus();
}

TwitterSignInViewController::~TwitterSignInViewController() = default;

QLineEdit* TwitterSignInViewController::usernameField() const { return ui->usernameField; }
QLineEdit* TwitterSignInViewController::passwordField() const { return ui->passwordField; }
QCheckBox* TwitterSignInViewController::followSwitch() const { return ui->followSwitch; }

void TwitterSignInViewController::savePresed() {
    ui->usernameField->clearFocus();
    ui->passwordField->clearFocus();
    bridge->startInView(this);
}

void TwitterSignInViewController::cancelPressed() { close(); }

void TwitterSignInViewController::close() {
    closing = true;
    ModalPresentation::dismiss(this);
}

void TwitterSignInViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!closing) {
        return;
    }
    closing = false;
    // Without a parent (the user cancelled) nothing opens.
    if (parent) {
        const QPointer<QWidget> presenter = parent;
        const QString body = messageBodyValue;
        TimerService::shared().start(openMessageDelayMilliseconds, presenter, [presenter, body] {
            if (presenter) {
                openMessage(presenter, body);
            }
        });
    }
}

void TwitterSignInViewController::openMessage(QWidget* presenter, const QString& messageBody) {
    auto* compose = new TwitterMessageViewController();
    compose->setMessageBody(messageBody);
    ModalPresentation::present(presenter, compose);
}

void TwitterSignInViewController::rpcMakeRequest(PendingRequestViewController* request) {
    (void)request;
    following = false;
    newEngine().getXAuthAccessTokenForUsernamePassword(ui->usernameField->text(), ui->passwordField->text());
}

void TwitterSignInViewController::pendingRequestCancelled(PendingRequestViewController* request) {
    (void)request;
    engine.reset();
}

void TwitterSignInViewController::accessTokenReceived(const TwitterAccessToken& token, const QString& identifier) {
    (void)identifier;
    // Stored as soon as Twitter accepted them, before any follow request.
    Settings& settings = Settings::sharedSettings();
    settings.setTwitterUsername(ui->usernameField->text());
    settings.setTwitterPassword(ui->passwordField->text());
    engine->setAccessToken(token);
    if (ui->followSwitch->isChecked()) {
        following = true;
        engine->enableUpdatesFor(StringTable::text(tableName, QStringLiteral("TWITTER_FOLLOW_ACCOUNT")));
        return;
    }
    parent = ModalPresentation::presentingViewController(this);
    close();
}

void TwitterSignInViewController::requestSucceeded(const QString& identifier) {
    (void)identifier;
    if (following) {
        parent = ModalPresentation::presentingViewController(this);
        close();
    }
}

void TwitterSignInViewController::failureAlertDismissed() { ui->usernameField->setFocus(); }
