#pragma once

#include "Classes/Account/AccountPage.h"

#include <memory>

namespace Ui {
class Forgot;
}

// The choice of a user who has forgotten the user name or password: an account linked to
// Facebook is found through a Facebook login, any other by its e-mail address. Main thread.
class ForgotViewController : public AccountPage {
    Q_OBJECT
public:
    explicit ForgotViewController(QWidget* parent = nullptr);
    ~ForgotViewController() override;

    void linkedToFacebookPressed();
    void notLinkedToFacebookPressed();

protected:
    void viewLoaded() override;

private:
    std::unique_ptr<Ui::Forgot> form;
};
