#pragma once

#include "Classes/Account/AccountPage.h"

#include <memory>

namespace Ui {
class ChangeEmailConfirm;
}

// Confirms a changed e-mail address; Done returns to the account settings. Main thread.
class ChangeEmailConfirmViewController : public AccountPage {
    Q_OBJECT
public:
    explicit ChangeEmailConfirmViewController(QWidget* parent = nullptr);
    ~ChangeEmailConfirmViewController() override;

    void donePressed();

private:
    std::unique_ptr<Ui::ChangeEmailConfirm> form;
};
