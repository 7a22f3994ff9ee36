#include "Classes/Account/ChangeEmailConfirmViewController.h"

#include "ui_ChangeEmailConfirm.h"

ChangeEmailConfirmViewController::ChangeEmailConfirmViewController(QWidget* parent)
    : ChangeConfirmationPage(QStringLiteral("ChangeEmailConfirmViewController"), parent),
      form(std::make_unique<Ui::ChangeEmailConfirm>()) {
    form->setupUi(this);
    setUpForm(form->doneButton);
}

ChangeEmailConfirmViewController::~ChangeEmailConfirmViewController() = default;
