#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Account/FacebookWrapperDelegate.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <memory>

class FacebookWrapper;
class PendingRequestViewController;
class URLRequestViewController;
namespace Ui {
class SignUpActivation;
}

// The second step of a new account: activate it with Facebook or by e-mail. The Facebook road
// always runs on a fresh Facebook login (the current session is dropped first), reads the
// profile's name and creates the account with "FacebookSignUp.php". The request bridge's
// overlay only shows progress here; no RPC is sent. Main thread.
class SignUpActivationViewController : public AccountPage,
                                       public PendingRequestViewDelegate,
                                       public URLRequestViewControllerDelegate,
                                       public FacebookWrapperDelegate {
    Q_OBJECT
public:
    // Steps of the Facebook road.
    enum Operation {
        ReadingPermissions = 0,
        DroppingAuthorization = 1,
        LoggingOut = 2,
        LoggingIn = 3,
        ReadingProfile = 4,
        CreatingAccount = 5,
    };

    explicit SignUpActivationViewController(QWidget* parent = nullptr);
    ~SignUpActivationViewController() override;

    QString username() const { return usernameValue; }
    void setUsername(const QString& value) { usernameValue = value; }
    QString password() const { return passwordValue; }
    void setPassword(const QString& value) { passwordValue = value; }
    int operation() const { return operationValue; }
    QString facebookName() const { return facebookNameValue; }
    QString lastURLError() const { return lastURLErrorValue; }
    PendingRequestViewController* requestController() const { return pendingRequest.get(); }

    void linkToFacebookTouched();
    void activateByEmailTouched();
    void termsAndConditionsTouched();

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController*, const RefCountedObjectWrapper&,
                                      const CRpcClientHandle*) override {}
    void rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) override {}
    void pendingRequestCancelled(PendingRequestViewController*) override {}

    int implementedMethods() const override { return FailedWithGandryError; }
    void URLRequestSuccessful(const QJsonValue& result) override;
    void URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode,
                                                     const QString& message) override;

    void facebookWrapperRequestDidLoad(FacebookRequest* request, const QJsonValue& result) override;
    void facebookWrapperRequestDidFailWithError(FacebookRequest* request, const QString& error) override;
    void facebookWrapperDidLogout() override;
    void facebookWrapperDidLogin() override;

    static const QString privacyPath;

protected:
    void viewLoaded() override;

private:
    FacebookWrapper* facebook() const;
    void showError(const QString& message, const QString& errorCode);
    void alertClicked(int index);

    std::unique_ptr<Ui::SignUpActivation> form;
    std::unique_ptr<PendingRequestViewController> pendingRequest;
    std::shared_ptr<URLRequestViewController> urlRequestController;
    QString usernameValue;
    QString passwordValue;
    int operationValue = ReadingPermissions;
    QString facebookNameValue;
    QString lastURLErrorValue;
};
