#pragma once

#include "Classes/Account/AccountChangePage.h"

#include <memory>

namespace Ui {
class ChangePassword;
}

// Changes the account's password ("ChangePassword.php", proven with the current one). The new
// password goes at once into the key store and the running session; the confirmation page
// takes this page's place. Main thread.
class ChangePasswordViewController : public AccountChangePage {
    Q_OBJECT
public:
    explicit ChangePasswordViewController(QWidget* parent = nullptr);
    ~ChangePasswordViewController() override;

    void doChangePassword();
    void URLRequestSuccessful(const QJsonValue& result) override;

protected:
    void viewLoaded() override;

private:
    std::unique_ptr<Ui::ChangePassword> form;
    QString sentPassword;
};
