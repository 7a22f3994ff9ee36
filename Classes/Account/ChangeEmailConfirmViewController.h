#pragma once

#include "Classes/Account/ChangeConfirmationPage.h"

#include <memory>

namespace Ui {
class ChangeEmailConfirm;
}

// Confirms a changed e-mail address. Main thread.
class ChangeEmailConfirmViewController : public ChangeConfirmationPage {
    Q_OBJECT
public:
    explicit ChangeEmailConfirmViewController(QWidget* parent = nullptr);
    ~ChangeEmailConfirmViewController() override;

private:
    std::unique_ptr<Ui::ChangeEmailConfirm> form;
};
