#pragma once

#include "Classes/Account/FacebookSignInConfirmationPage.h"

#include <memory>

namespace Ui {
class LinkFacebookSuccess;
}

// The end of a Facebook link: the account now signs in with Facebook. Main thread.
class LinkFacebookSuccessViewController : public FacebookSignInConfirmationPage {
    Q_OBJECT
public:
    explicit LinkFacebookSuccessViewController(QWidget* parent = nullptr);
    ~LinkFacebookSuccessViewController() override;

private:
    std::unique_ptr<Ui::LinkFacebookSuccess> form;
};
