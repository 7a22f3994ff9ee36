#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Account/FacebookWrapperDelegate.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <memory>

class URLRequestViewController;
namespace Ui {
class FacebookForgot;
}

// Finds an account linked to Facebook through a fresh Facebook login and asks the web API to
// mail its user name and password ("FacebookRequestSendUsernameAndPassword.php"). Main thread.
class FacebookForgotViewController : public AccountPage,
                                     public URLRequestViewControllerDelegate,
                                     public FacebookWrapperDelegate {
    Q_OBJECT
public:
    explicit FacebookForgotViewController(QWidget* parent = nullptr);
    ~FacebookForgotViewController() override;

    void facebookTouched();
    void viewPrivacyTouched();

    void facebookWrapperDidLogout() override;
    void facebookWrapperDidLogin() override;

    int implementedMethods() const override { return FailedWithGandryError; }
    void URLRequestSuccessful(const QJsonValue& result) override;
    void URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode,
                                                     const QString& message) override;

private:
    std::unique_ptr<Ui::FacebookForgot> form;
    std::shared_ptr<URLRequestViewController> urlRequestController;
};
