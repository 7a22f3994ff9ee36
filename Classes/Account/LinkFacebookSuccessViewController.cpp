#include "Classes/Account/LinkFacebookSuccessViewController.h"

#include "ui_LinkFacebookSuccess.h"

LinkFacebookSuccessViewController::LinkFacebookSuccessViewController(QWidget* parent)
    : FacebookSignInConfirmationPage(QStringLiteral("LinkFacebookSuccessViewController"), parent),
      form(std::make_unique<Ui::LinkFacebookSuccess>()) {
    form->setupUi(this);
    setUpForm(form->messageTextView, form->doneButton);
}

LinkFacebookSuccessViewController::~LinkFacebookSuccessViewController() = default;
