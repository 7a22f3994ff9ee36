#include "Classes/Account/ChangeEmailViewController.h"

#include "Classes/Account/ChangeEmailConfirmViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/URLRequestViewController.h"

#include "ui_ChangeEmail.h"

ChangeEmailViewController::ChangeEmailViewController(QWidget* parent)
    : AccountPage(QStringLiteral("ChangeEmailViewController"), parent), form(std::make_unique<Ui::ChangeEmail>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    for (QLineEdit* field : {form->passwordField, form->email1Field, form->email2Field}) {
        connect(field, &QLineEdit::returnPressed, this, [this, field] {
            activeField = field;
            doUpdateEmail();
        });
    }
    connect(form->doButton, &QPushButton::clicked, this, &ChangeEmailViewController::doUpdateEmail);
}

ChangeEmailViewController::~ChangeEmailViewController() = default;

void ChangeEmailViewController::viewLoaded() { form->passwordField->setFocus(); }

bool ChangeEmailViewController::validate() {
    QString failure;
    if (form->passwordField->text().isEmpty()) {
        failure = QStringLiteral("ERROR_PASSWORD_REQUIRED");
    } else if (form->email1Field->text().isEmpty()) {
        failure = QStringLiteral("ERROR_EMAIL_REQUIRED");
    } else if (form->email1Field->text() != form->email2Field->text()) {
        failure = QStringLiteral("ERROR_EMAILS_DONT_MATCH");
    }
    if (failure.isEmpty()) {
        return true;
    }
    showFailure(text(failure));
    return false;
}

void ChangeEmailViewController::doUpdateEmail() {
    if (!validate()) {
        return;
    }
    if (activeField) {
        activeField->clearFocus();
    }
    requestController = URLRequestViewController::create();
    requestController->startRequestParametersDelegate(QStringLiteral("ChangeEmail.php"),
                                                      {{QStringLiteral("username"), Settings::sharedSettings().username()},
                                                       {QStringLiteral("password"), form->passwordField->text()},
                                                       {QStringLiteral("newemail"), form->email1Field->text()}},
                                                      this);
}

void ChangeEmailViewController::URLRequestSuccessful(const QJsonValue&) {
    replaceWith(new ChangeEmailConfirmViewController);
}

void ChangeEmailViewController::URLRequestFailed(const QString& message) { showFailure(message); }

void ChangeEmailViewController::showFailure(const QString& message) {
    AlertView* alert = showRequestErrorAlert(message);
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this] {
        if (activeField) {
            activeField->setFocus();
        }
    });
}
