#include "Classes/Account/FacebookSignInConfirmationPage.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

void FacebookSignInConfirmationPage::setUpForm(QLabel* message, QAbstractButton* done) {
    messageTextView = message;
    setWindowTitle(text(QStringLiteral("NAV_TITLE")));
    connect(done, &QAbstractButton::clicked, this, &FacebookSignInConfirmationPage::donePressed);
}

void FacebookSignInConfirmationPage::viewLoaded() {
    if (messageTextView) {
        messageTextView->setText(
            fillPlaceholders(messageTextView->text(), {{QStringLiteral("{FACEBOOK_NAME}"), facebookNameValue},
                                                       {QStringLiteral("{ZELK_USERNAME}"), usernameValue}}));
    }
    keepOnlyRootBelow();
}

void FacebookSignInConfirmationPage::donePressed() {
    signInWithFacebookFromStartPage(usernameValue);
}
