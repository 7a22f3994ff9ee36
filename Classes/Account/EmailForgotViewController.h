#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <memory>

class URLRequestViewController;
namespace Ui {
class EmailForgot;
}

// Asks the web API to mail the user name and password of the account with the typed address
// ("RequestSendUsernameAndPassword.php"). Main thread.
class EmailForgotViewController : public AccountPage, public URLRequestViewControllerDelegate {
    Q_OBJECT
public:
    explicit EmailForgotViewController(QWidget* parent = nullptr);
    ~EmailForgotViewController() override;

    void doSendUsernameAndPassword();
    // The return key of the field: answers whether the address passed.
    bool textFieldShouldReturn();

    int implementedMethods() const override { return Failed; }
    void URLRequestSuccessful(const QJsonValue& result) override;
    void URLRequestFailed(const QString& message) override;

protected:
    void viewLoaded() override;

private:
    bool validate();

    std::unique_ptr<Ui::EmailForgot> form;
    std::shared_ptr<URLRequestViewController> urlRequestController;
};
