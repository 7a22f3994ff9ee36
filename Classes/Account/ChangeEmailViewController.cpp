#include "Classes/Account/ChangeEmailViewController.h"

#include "Classes/Account/ChangeEmailConfirmViewController.h"
#include "Classes/Services/Settings.h"

#include "ui_ChangeEmail.h"

ChangeEmailViewController::ChangeEmailViewController(QWidget* parent)
    : AccountChangePage(QStringLiteral("ChangeEmailViewController"), parent),
      form(std::make_unique<Ui::ChangeEmail>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    submitOnReturn({form->passwordField, form->email1Field, form->email2Field}, [this] { doUpdateEmail(); });
    connect(form->doButton, &QPushButton::clicked, this, &ChangeEmailViewController::doUpdateEmail);
}

ChangeEmailViewController::~ChangeEmailViewController() = default;

void ChangeEmailViewController::viewLoaded() {
    form->passwordField->setFocus();
}

void ChangeEmailViewController::doUpdateEmail() {
    // The first failing rule wins; the address's form is not checked.
    QString failure;
    if (form->passwordField->text().isEmpty()) {
        failure = QStringLiteral("ERROR_PASSWORD_REQUIRED");
    } else if (form->email1Field->text().isEmpty()) {
        failure = QStringLiteral("ERROR_EMAIL_REQUIRED");
    } else if (form->email1Field->text() != form->email2Field->text()) {
        failure = QStringLiteral("ERROR_EMAILS_DONT_MATCH");
    }
    if (!passes(failure)) {
        return;
    }
    startRequest(QStringLiteral("ChangeEmail.php"),
                 {{QStringLiteral("username"), Settings::sharedSettings().username()},
                  {QStringLiteral("password"), form->passwordField->text()},
                  {QStringLiteral("newemail"), form->email1Field->text()}});
}

void ChangeEmailViewController::URLRequestSuccessful(const QJsonValue&) {
    replaceWith(new ChangeEmailConfirmViewController);
}
