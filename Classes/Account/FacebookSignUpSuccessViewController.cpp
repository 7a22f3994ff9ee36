#include "Classes/Account/FacebookSignUpSuccessViewController.h"

#include "ui_FacebookSignUpSuccess.h"

FacebookSignUpSuccessViewController::FacebookSignUpSuccessViewController(QWidget* parent)
    : AccountPage(QStringLiteral("FacebookSignUpSuccessViewController"), parent),
      form(std::make_unique<Ui::FacebookSignUpSuccess>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAV_TITLE")));
    connect(form->doneButton, &QPushButton::clicked, this, &FacebookSignUpSuccessViewController::donePressed);
}

FacebookSignUpSuccessViewController::~FacebookSignUpSuccessViewController() = default;

void FacebookSignUpSuccessViewController::viewLoaded() {
    form->messageTextView->setText(fillPlaceholders(form->messageTextView->text(),
                                                    {{QStringLiteral("{FACEBOOK_NAME}"), facebookNameValue},
                                                     {QStringLiteral("{ZELK_USERNAME}"), usernameValue}}));
    keepOnlyRootBelow();
}

void FacebookSignUpSuccessViewController::donePressed() { signInWithFacebookFromStartPage(usernameValue); }
