#include "Classes/Account/ActivationTroubleViewController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/URLRequestViewController.h"

#include "ui_ActivationTrouble.h"

ActivationTroubleViewController::ActivationTroubleViewController(QWidget* parent)
    : AccountPage(QStringLiteral("ActivationTroubleViewController"), parent),
      form(std::make_unique<Ui::ActivationTrouble>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    for (QLineEdit* field : {form->usernameTextField, form->emailTextField}) {
        connect(field, &QLineEdit::returnPressed, this, &ActivationTroubleViewController::resendPressed);
    }
    connect(form->resendButton, &QPushButton::clicked, this, &ActivationTroubleViewController::resendPressed);
}

ActivationTroubleViewController::~ActivationTroubleViewController() = default;

void ActivationTroubleViewController::viewLoaded() {
    form->usernameTextField->setFocus();
}

void ActivationTroubleViewController::resendPressed() {
    form->usernameTextField->clearFocus();
    form->emailTextField->clearFocus();
    const QString username = form->usernameTextField->text();
    const QString email = form->emailTextField->text();
    if (username.isEmpty() && email.isEmpty()) {
        returnOnClose(showRequestErrorAlert(text(QStringLiteral("ERROR_USERNAME_OR_EMAIL_REQUIRED"))));
        return;
    }
    requestController = URLRequestViewController::create();
    requestController->startRequestParametersDelegate(
        QStringLiteral("ResendActivation.php"),
        {{QStringLiteral("username"), username}, {QStringLiteral("email"), email}}, this);
}

void ActivationTroubleViewController::URLRequestSuccessful(const QJsonValue&) {
    returnOnClose(showAlert(QStringLiteral("ALERT_REQUEST_SUCCESS_TITLE"),
                            text(QStringLiteral("ALERT_REQUEST_SUCCESS_BODY")),
                            QStringLiteral("ALERT_REQUEST_SUCCESS_BUTTON_DISMISS")));
}

void ActivationTroubleViewController::URLRequestFailed(const QString& message) {
    returnOnClose(showRequestErrorAlert(message));
}

void ActivationTroubleViewController::returnOnClose(AlertView* alert) {
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this] {
        if (NavigationController* holder = navigation(); holder && holder->topViewController() == this) {
            holder->popViewController(true);
        }
    });
}
