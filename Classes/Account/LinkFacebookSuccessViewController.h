#pragma once

#include "Classes/Account/AccountPage.h"

#include <memory>

namespace Ui {
class LinkFacebookSuccess;
}

// The end of a Facebook link: the account now signs in with Facebook. Back
// leads to the start page; Done stores the Facebook sign-in and has the start page sign in.
// Main thread.
class LinkFacebookSuccessViewController : public AccountPage {
    Q_OBJECT
public:
    explicit LinkFacebookSuccessViewController(QWidget* parent = nullptr);
    ~LinkFacebookSuccessViewController() override;

    QString username() const { return usernameValue; }
    void setUsername(const QString& value) { usernameValue = value; }
    QString facebookName() const { return facebookNameValue; }
    void setFacebookName(const QString& value) { facebookNameValue = value; }

    void donePressed();

protected:
    void viewLoaded() override;

private:
    std::unique_ptr<Ui::LinkFacebookSuccess> form;
    QString usernameValue;
    QString facebookNameValue;
};
