#pragma once

#include "Classes/Account/ChangeConfirmationPage.h"

#include <memory>

namespace Ui {
class ChangePasswordConfirm;
}

// Confirms a changed password. Main thread.
class ChangePasswordConfirmViewController : public ChangeConfirmationPage {
    Q_OBJECT
public:
    explicit ChangePasswordConfirmViewController(QWidget* parent = nullptr);
    ~ChangePasswordConfirmViewController() override;

private:
    std::unique_ptr<Ui::ChangePasswordConfirm> form;
};
