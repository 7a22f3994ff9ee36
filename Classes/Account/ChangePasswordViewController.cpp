#include "Classes/Account/ChangePasswordViewController.h"

#include "Classes/Account/ChangePasswordConfirmViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"

#include "ui_ChangePassword.h"

ChangePasswordViewController::ChangePasswordViewController(QWidget* parent)
    : AccountPage(QStringLiteral("ChangePasswordViewController"), parent),
      form(std::make_unique<Ui::ChangePassword>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    for (QLineEdit* field : {form->oldPasswordField, form->newPassword1Field, form->newPassword2Field}) {
        connect(field, &QLineEdit::returnPressed, this, [this, field] {
            currentTextField = field;
            doChangePassword();
        });
    }
    connect(form->changeButton, &QPushButton::clicked, this, &ChangePasswordViewController::doChangePassword);
}

ChangePasswordViewController::~ChangePasswordViewController() = default;

void ChangePasswordViewController::viewLoaded() { form->oldPasswordField->setFocus(); }

bool ChangePasswordViewController::validate() {
    QString failure;
    if (form->newPassword1Field->text() != form->newPassword2Field->text()) {
        failure = QStringLiteral("ERROR_PASSWORDS_DONT_MATCH");
    } else if (form->newPassword1Field->text().size() < 6) {
        failure = QStringLiteral("ERROR_PASSWORD_SHORT");
    }
    if (failure.isEmpty()) {
        return true;
    }
    showFailure(text(failure));
    return false;
}

void ChangePasswordViewController::doChangePassword() {
    if (!validate()) {
        return;
    }
    if (currentTextField) {
        currentTextField->clearFocus();
    }
    sentPassword = form->newPassword1Field->text();
    requestController = URLRequestViewController::create();
    requestController->startRequestParametersDelegate(QStringLiteral("ChangePassword.php"),
                                                      {{QStringLiteral("username"), Settings::sharedSettings().username()},
                                                       {QStringLiteral("password"), form->oldPasswordField->text()},
                                                       {QStringLiteral("newpassword"), sentPassword}},
                                                      this);
}

void ChangePasswordViewController::URLRequestSuccessful(const QJsonValue&) {
    // The password the server accepted, even if the field was edited while the request ran.
    Settings::sharedSettings().setPassword(sentPassword);
    if (ZelkAppDelegate* app = ZelkAppDelegate::sharedDelegate(); app && app->mainViewController()) {
        app->mainViewController()->setGandryPassword(sentPassword);
    }
    replaceWith(new ChangePasswordConfirmViewController);
}

void ChangePasswordViewController::URLRequestFailed(const QString& message) { showFailure(message); }

void ChangePasswordViewController::showFailure(const QString& message) {
    AlertView* alert = showRequestErrorAlert(message);
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this] {
        if (currentTextField) {
            currentTextField->setFocus();
        }
    });
}
