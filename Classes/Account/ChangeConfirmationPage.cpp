#include "Classes/Account/ChangeConfirmationPage.h"

#include "Classes/Services/NavigationController.h"

#include <QtWidgets/QAbstractButton>

void ChangeConfirmationPage::setUpForm(QAbstractButton* done) {
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    connect(done, &QAbstractButton::clicked, this, &ChangeConfirmationPage::donePressed);
}

void ChangeConfirmationPage::donePressed() {
    if (NavigationController* holder = navigation()) {
        holder->popViewController(true);
    }
}
