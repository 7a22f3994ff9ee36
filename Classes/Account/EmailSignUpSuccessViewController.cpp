#include "Classes/Account/EmailSignUpSuccessViewController.h"

#include "Classes/Shell/DeviceServices.h"

#include "ui_EmailSignUpSuccess.h"

#include <QtCore/QUrl>

EmailSignUpSuccessViewController::EmailSignUpSuccessViewController(QWidget* parent)
    : AccountPage(QStringLiteral("EmailSignUpSuccessViewController"), parent),
      form(std::make_unique<Ui::EmailSignUpSuccess>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAV_TITLE")));
    connect(form->mailButton, &QPushButton::clicked, this,
            &EmailSignUpSuccessViewController::openEmailAppPressed);
    connect(form->doneButton, &QPushButton::clicked, this, &EmailSignUpSuccessViewController::donePressed);
}

EmailSignUpSuccessViewController::~EmailSignUpSuccessViewController() = default;

void EmailSignUpSuccessViewController::viewLoaded() {
    form->messageTextView->setText(fillPlaceholders(
        form->messageTextView->text(),
        {{QStringLiteral("{EMAIL}"), emailValue}, {QStringLiteral("{ZELK_USERNAME}"), usernameValue}}));
    keepOnlyRootBelow();
}

void EmailSignUpSuccessViewController::openEmailAppPressed() {
    DeviceServices::shared().openURL(QUrl(QStringLiteral("mailto:")));
}

void EmailSignUpSuccessViewController::donePressed() {
    popToRoot();
}
