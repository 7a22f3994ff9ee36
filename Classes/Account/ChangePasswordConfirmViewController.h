#pragma once

#include "Classes/Account/AccountPage.h"

#include <memory>

namespace Ui {
class ChangePasswordConfirm;
}

// Confirms a changed password; Done returns to the account settings. Main thread.
class ChangePasswordConfirmViewController : public AccountPage {
    Q_OBJECT
public:
    explicit ChangePasswordConfirmViewController(QWidget* parent = nullptr);
    ~ChangePasswordConfirmViewController() override;

    void donePressed();

private:
    std::unique_ptr<Ui::ChangePasswordConfirm> form;
};
