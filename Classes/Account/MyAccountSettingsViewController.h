#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Account/FacebookWrapperDelegate.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Services/TalkScreenHandle.h"

#include <QtCore/QPointer>

#include <memory>

class AlertView;
class PendingRequestViewController;
namespace Ui {
class MyAccountSettings;
}

// The account settings of the modal settings navigation: the password and e-mail pages for a
// session signed in with an account, switching the account to Facebook authentication or
// signing it out of Facebook (the client's Facebook service, through the request bridge), and
// forgetting the Twitter credentials. Main thread.
class MyAccountSettingsViewController : public AccountPage,
                                        public PendingRequestViewDelegate,
                                        public FacebookWrapperDelegate {
    Q_OBJECT
public:
    enum Operation {
        SwitchToFacebookAuthentication = 0,
        FacebookSignOut = 1,
    };

    // Works on the talk screen's session (the running talk screen's unless given).
    explicit MyAccountSettingsViewController(const TalkScreenHandle& talkScreen = TalkScreenHandle::current(),
                                             QWidget* parent = nullptr);
    ~MyAccountSettingsViewController() override;

    Q_INVOKABLE void donePressed();
    void changePasswordPressed();
    void changeEmailPressed();
    void useFacebookSignInPressed();
    void logoutFacebookPressed();
    void logoutTwitterPressed();
    void updateView();

    int operation() const { return operationValue; }
    PendingRequestViewController* pendingRequest() const { return bridge.get(); }
    AlertView* errorAlertView() const { return errorAlert; }

    void facebookWrapperDidLogin() override;

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge,
                                      const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) override {}
    void pendingRequestCancelled(PendingRequestViewController*) override {}
    bool rpcCanHandleRemoteExcpetionHandle(PendingRequestViewController* bridge,
                                           const CRpcClientHandle* handle) override;

protected:
    void viewLoaded() override;

private:
    TalkScreenHandle talkScreen;
    std::unique_ptr<Ui::MyAccountSettings> form;
    std::unique_ptr<PendingRequestViewController> bridge;
    QPointer<AlertView> errorAlert;
    int operationValue = SwitchToFacebookAuthentication;
};
