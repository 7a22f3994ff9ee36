#pragma once

#include "Classes/Account/AccountChangePage.h"

#include <memory>

namespace Ui {
class ChangeEmail;
}

// Changes the account's e-mail address ("ChangeEmail.php", proven with the password); the
// address is not kept in the app. The confirmation page takes this page's place. Main thread.
class ChangeEmailViewController : public AccountChangePage {
    Q_OBJECT
public:
    explicit ChangeEmailViewController(QWidget* parent = nullptr);
    ~ChangeEmailViewController() override;

    void doUpdateEmail();
    void URLRequestSuccessful(const QJsonValue& result) override;

protected:
    void viewLoaded() override;

private:
    std::unique_ptr<Ui::ChangeEmail> form;
};
