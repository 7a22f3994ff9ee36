#pragma once

#include "Classes/Account/AccountPage.h"

#include <memory>

namespace Ui {
class ForgotSuccess;
}

// The end of an account recovery: names the address the mail went to; Back and Done lead to
// the start page. Main thread.
class ForgotSuccessViewController : public AccountPage {
    Q_OBJECT
public:
    explicit ForgotSuccessViewController(QWidget* parent = nullptr);
    ~ForgotSuccessViewController() override;

    QString email() const { return emailValue; }
    void setEmail(const QString& value) { emailValue = value; }

    void donePressed();

protected:
    void viewLoaded() override;

private:
    std::unique_ptr<Ui::ForgotSuccess> form;
    QString emailValue;
};
