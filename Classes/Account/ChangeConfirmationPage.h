#pragma once

#include "Classes/Account/AccountPage.h"

class QAbstractButton;

// A confirmation that has taken a change form's place; Done returns to the account settings
// below it. Main thread.
class ChangeConfirmationPage : public AccountPage {
    Q_OBJECT
public:
    void donePressed();

protected:
    using AccountPage::AccountPage;
    // The form's Done button, once the form is set up.
    void setUpForm(QAbstractButton* done);
};
