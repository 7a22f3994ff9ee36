#include "Classes/Account/LinkFacebookSuccessViewController.h"

#include "ui_LinkFacebookSuccess.h"

LinkFacebookSuccessViewController::LinkFacebookSuccessViewController(QWidget* parent)
    : AccountPage(QStringLiteral("LinkFacebookSuccessViewController"), parent),
      form(std::make_unique<Ui::LinkFacebookSuccess>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAV_TITLE")));
    connect(form->doneButton, &QPushButton::clicked, this, &LinkFacebookSuccessViewController::donePressed);
}

LinkFacebookSuccessViewController::~LinkFacebookSuccessViewController() = default;

void LinkFacebookSuccessViewController::viewLoaded() {
    form->messageTextView->setText(fillPlaceholders(form->messageTextView->text(),
                                                    {{QStringLiteral("{FACEBOOK_NAME}"), facebookNameValue},
                                                     {QStringLiteral("{ZELK_USERNAME}"), usernameValue}}));
    keepOnlyRootBelow();
}

void LinkFacebookSuccessViewController::donePressed() { signInWithFacebookFromStartPage(usernameValue); }
