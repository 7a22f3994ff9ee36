#include "Classes/Account/ForgotViewController.h"

#include "Classes/Account/EmailForgotViewController.h"
#include "Classes/Account/FacebookForgotViewController.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/UsageEvents.h"

#include "ui_Forgot.h"

ForgotViewController::ForgotViewController(QWidget* parent)
    : AccountPage(QStringLiteral("ForgotViewController"), parent), form(std::make_unique<Ui::Forgot>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    connect(form->linkedButton, &QPushButton::clicked, this, &ForgotViewController::linkedToFacebookPressed);
    connect(form->notLinkedButton, &QPushButton::clicked, this,
            &ForgotViewController::notLinkedToFacebookPressed);
}

ForgotViewController::~ForgotViewController() = default;

void ForgotViewController::viewLoaded() {
    if (NavigationController* holder = navigation()) {
        holder->setNavigationBarHidden(false, true);
    }
}

void ForgotViewController::linkedToFacebookPressed() {
    countUsageEvent(QStringLiteral("ForgotFB"));
    push(new FacebookForgotViewController);
}

void ForgotViewController::notLinkedToFacebookPressed() {
    countUsageEvent(QStringLiteral("ForgotEmail"));
    push(new EmailForgotViewController);
}
