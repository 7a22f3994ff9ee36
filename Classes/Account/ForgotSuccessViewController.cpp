#include "Classes/Account/ForgotSuccessViewController.h"

#include "ui_ForgotSuccess.h"

ForgotSuccessViewController::ForgotSuccessViewController(QWidget* parent)
    : AccountPage(QStringLiteral("ForgotSuccessViewController"), parent),
      form(std::make_unique<Ui::ForgotSuccess>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    connect(form->doneButton, &QPushButton::clicked, this, &ForgotSuccessViewController::donePressed);
}

ForgotSuccessViewController::~ForgotSuccessViewController() = default;

void ForgotSuccessViewController::viewLoaded() {
    form->messageTextView->setText(
        fillPlaceholders(form->messageTextView->text(), {{QStringLiteral("{EMAIL}"), emailValue}}));
    keepOnlyRootBelow();
}

void ForgotSuccessViewController::donePressed() {
    popToRoot();
}
