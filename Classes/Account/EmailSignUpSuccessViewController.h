#pragma once

#include "Classes/Account/AccountPage.h"

#include <memory>

namespace Ui {
class EmailSignUpSuccess;
}

// The end of the e-mail road: names the address the activation mail went to. Back and Done both
// lead to the start page. Main thread.
class EmailSignUpSuccessViewController : public AccountPage {
    Q_OBJECT
public:
    explicit EmailSignUpSuccessViewController(QWidget* parent = nullptr);
    ~EmailSignUpSuccessViewController() override;

    QString username() const { return usernameValue; }
    void setUsername(const QString& value) { usernameValue = value; }
    QString email() const { return emailValue; }
    void setEmail(const QString& value) { emailValue = value; }

    void openEmailAppPressed();
    void donePressed();

protected:
    void viewLoaded() override;

private:
    std::unique_ptr<Ui::EmailSignUpSuccess> form;
    QString usernameValue;
    QString emailValue;
};
