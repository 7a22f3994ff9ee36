#include "Classes/Account/ChangePasswordViewController.h"

#include "Classes/Account/ChangePasswordConfirmViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/TalkScreenHandle.h"

#include "ui_ChangePassword.h"

ChangePasswordViewController::ChangePasswordViewController(QWidget* parent)
    : AccountChangePage(QStringLiteral("ChangePasswordViewController"), parent),
      form(std::make_unique<Ui::ChangePassword>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    submitOnReturn({form->oldPasswordField, form->newPassword1Field, form->newPassword2Field},
                   [this] { doChangePassword(); });
    connect(form->changeButton, &QPushButton::clicked, this, &ChangePasswordViewController::doChangePassword);
}

ChangePasswordViewController::~ChangePasswordViewController() = default;

void ChangePasswordViewController::viewLoaded() {
    form->oldPasswordField->setFocus();
}

void ChangePasswordViewController::doChangePassword() {
    // The first failing rule wins; the current password is not checked here.
    QString failure;
    if (form->newPassword1Field->text() != form->newPassword2Field->text()) {
        failure = QStringLiteral("ERROR_PASSWORDS_DONT_MATCH");
    } else if (form->newPassword1Field->text().size() < 6) {
        failure = QStringLiteral("ERROR_PASSWORD_SHORT");
    }
    if (!passes(failure)) {
        return;
    }
    sentPassword = form->newPassword1Field->text();
    startRequest(QStringLiteral("ChangePassword.php"),
                 {{QStringLiteral("username"), Settings::sharedSettings().username()},
                  {QStringLiteral("password"), form->oldPasswordField->text()},
                  {QStringLiteral("newpassword"), sentPassword}});
}

void ChangePasswordViewController::URLRequestSuccessful(const QJsonValue&) {
    // The password the server accepted, even if the field was edited while the request ran.
    Settings::sharedSettings().setPassword(sentPassword);
    TalkScreenHandle::current().setGandryPassword(sentPassword);
    replaceWith(new ChangePasswordConfirmViewController);
}
