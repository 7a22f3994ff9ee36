#include "Classes/Account/ChangePasswordConfirmViewController.h"

#include "Classes/Services/NavigationController.h"

#include "ui_ChangePasswordConfirm.h"

ChangePasswordConfirmViewController::ChangePasswordConfirmViewController(QWidget* parent)
    : AccountPage(QStringLiteral("ChangePasswordConfirmViewController"), parent), form(std::make_unique<Ui::ChangePasswordConfirm>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    connect(form->doneButton, &QPushButton::clicked, this, &ChangePasswordConfirmViewController::donePressed);
}

ChangePasswordConfirmViewController::~ChangePasswordConfirmViewController() = default;

void ChangePasswordConfirmViewController::donePressed() {
    if (NavigationController* holder = navigation()) {
        holder->popViewController(true);
    }
}
