#pragma once

#include "Classes/Account/AccountPage.h"

#include <memory>

namespace Ui {
class FacebookSignUpSuccess;
}

// The end of the Facebook road of a new account: the account is active and signs in with Facebook. Back
// leads to the start page; Done stores the Facebook sign-in and has the start page sign in.
// Main thread.
class FacebookSignUpSuccessViewController : public AccountPage {
    Q_OBJECT
public:
    explicit FacebookSignUpSuccessViewController(QWidget* parent = nullptr);
    ~FacebookSignUpSuccessViewController() override;

    QString username() const { return usernameValue; }
    void setUsername(const QString& value) { usernameValue = value; }
    QString facebookName() const { return facebookNameValue; }
    void setFacebookName(const QString& value) { facebookNameValue = value; }

    void donePressed();

protected:
    void viewLoaded() override;

private:
    std::unique_ptr<Ui::FacebookSignUpSuccess> form;
    QString usernameValue;
    QString facebookNameValue;
};
