#include "Classes/Account/EmailForgotViewController.h"

#include "Classes/Account/ForgotSuccessViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/URLRequestViewController.h"

#include "ui_EmailForgot.h"

EmailForgotViewController::EmailForgotViewController(QWidget* parent)
    : AccountPage(QStringLiteral("EmailForgotViewController"), parent),
      form(std::make_unique<Ui::EmailForgot>()), urlRequestController(URLRequestViewController::create()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    connect(form->emailTextField, &QLineEdit::returnPressed, this,
            &EmailForgotViewController::textFieldShouldReturn);
    connect(form->sendButton, &QPushButton::clicked, this,
            &EmailForgotViewController::doSendUsernameAndPassword);
    disableWhileLoading(urlRequestController.get(), form->sendButton);
}

EmailForgotViewController::~EmailForgotViewController() = default;

void EmailForgotViewController::viewLoaded() {
    form->emailTextField->setFocus();
}

bool EmailForgotViewController::validate() {
    if (form->emailTextField->text().isEmpty()) {
        showRequestErrorAlert(text(QStringLiteral("ERROR_INVALID_EMAIL")));
        return false;
    }
    return true;
}

bool EmailForgotViewController::textFieldShouldReturn() {
    if (urlRequestController->isLoading()) {
        return false;
    }
    form->emailTextField->clearFocus();
    if (!validate()) {
        return false;
    }
    doSendUsernameAndPassword();
    return true;
}

void EmailForgotViewController::doSendUsernameAndPassword() {
    if (urlRequestController->isLoading() || !validate()) {
        return;
    }
    urlRequestController->startRequestParametersDelegate(
        QStringLiteral("RequestSendUsernameAndPassword.php"),
        {{QStringLiteral("email"), form->emailTextField->text()}}, this);
}

void EmailForgotViewController::URLRequestSuccessful(const QJsonValue&) {
    auto* success = new ForgotSuccessViewController;
    success->setEmail(form->emailTextField->text());
    push(success);
}

void EmailForgotViewController::URLRequestFailed(const QString& message) {
    AlertView* alert = showRequestErrorAlert(message);
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this] { form->emailTextField->setFocus(); });
}
