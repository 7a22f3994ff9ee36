#pragma once

#include "Classes/Account/AccountPage.h"

#include <QtCore/QPointer>

class QLabel;

// The last page of a Facebook sign-up or link: its message names the Facebook and the account
// user names ("{FACEBOOK_NAME}", "{ZELK_USERNAME}"); Back leads to the start page; Done stores
// the Facebook sign-in and has the start page sign in. Main thread.
class FacebookSignInConfirmationPage : public AccountPage {
    Q_OBJECT
public:
    QString username() const { return usernameValue; }
    void setUsername(const QString& value) { usernameValue = value; }
    QString facebookName() const { return facebookNameValue; }
    void setFacebookName(const QString& value) { facebookNameValue = value; }

    void donePressed();

protected:
    using AccountPage::AccountPage;
    // The form's message and Done button, once the form is set up.
    void setUpForm(QLabel* message, QAbstractButton* done);
    void viewLoaded() override;

private:
    QPointer<QLabel> messageTextView;
    QString usernameValue;
    QString facebookNameValue;
};
