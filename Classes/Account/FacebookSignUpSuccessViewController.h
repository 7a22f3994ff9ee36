#pragma once

#include "Classes/Account/FacebookSignInConfirmationPage.h"

#include <memory>

namespace Ui {
class FacebookSignUpSuccess;
}

// The end of the Facebook road of a new account: the account is active and signs in with Facebook. Main
// thread.
class FacebookSignUpSuccessViewController : public FacebookSignInConfirmationPage {
    Q_OBJECT
public:
    explicit FacebookSignUpSuccessViewController(QWidget* parent = nullptr);
    ~FacebookSignUpSuccessViewController() override;

private:
    std::unique_ptr<Ui::FacebookSignUpSuccess> form;
};
