#include "Classes/Account/FacebookSignUpSuccessViewController.h"

#include "ui_FacebookSignUpSuccess.h"

FacebookSignUpSuccessViewController::FacebookSignUpSuccessViewController(QWidget* parent)
    : FacebookSignInConfirmationPage(QStringLiteral("FacebookSignUpSuccessViewController"), parent),
      form(std::make_unique<Ui::FacebookSignUpSuccess>()) {
    form->setupUi(this);
    setUpForm(form->messageTextView, form->doneButton);
}

FacebookSignUpSuccessViewController::~FacebookSignUpSuccessViewController() = default;
