#include "Classes/Account/ChangeEmailConfirmViewController.h"

#include "Classes/Services/NavigationController.h"

#include "ui_ChangeEmailConfirm.h"

ChangeEmailConfirmViewController::ChangeEmailConfirmViewController(QWidget* parent)
    : AccountPage(QStringLiteral("ChangeEmailConfirmViewController"), parent), form(std::make_unique<Ui::ChangeEmailConfirm>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    connect(form->doneButton, &QPushButton::clicked, this, &ChangeEmailConfirmViewController::donePressed);
}

ChangeEmailConfirmViewController::~ChangeEmailConfirmViewController() = default;

void ChangeEmailConfirmViewController::donePressed() {
    if (NavigationController* holder = navigation()) {
        holder->popViewController(true);
    }
}
