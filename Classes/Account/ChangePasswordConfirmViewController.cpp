#include "Classes/Account/ChangePasswordConfirmViewController.h"

#include "ui_ChangePasswordConfirm.h"

ChangePasswordConfirmViewController::ChangePasswordConfirmViewController(QWidget* parent)
    : ChangeConfirmationPage(QStringLiteral("ChangePasswordConfirmViewController"), parent),
      form(std::make_unique<Ui::ChangePasswordConfirm>()) {
    form->setupUi(this);
    setUpForm(form->doneButton);
}

ChangePasswordConfirmViewController::~ChangePasswordConfirmViewController() = default;
