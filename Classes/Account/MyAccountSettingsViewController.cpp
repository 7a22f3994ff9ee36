#include "Classes/Account/MyAccountSettingsViewController.h"

#include "Classes/Account/ChangeEmailViewController.h"
#include "Classes/Account/ChangePasswordViewController.h"
#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "ClientFacebookService.pb.h"
#include "ClientFacebookService.zelk.h"
#include "FacebookSwitchAuthentication.pb.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "RpcVoid.pb.h"

#include "ui_MyAccountSettings.h"

MyAccountSettingsViewController::MyAccountSettingsViewController(const TalkScreenHandle& talkScreen,
                                                                 QWidget* parent)
    : AccountPage(QStringLiteral("MyAccountSettingsViewController"), parent), talkScreen(talkScreen),
      form(std::make_unique<Ui::MyAccountSettings>()),
      bridge(std::make_unique<PendingRequestViewController>(this)) {
    talkScreen.closeWithTalkScreen(this);
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAV_TITLE")));
    connect(form->changePasswordButton, &QPushButton::clicked, this,
            &MyAccountSettingsViewController::changePasswordPressed);
    connect(form->changeEmailButton, &QPushButton::clicked, this,
            &MyAccountSettingsViewController::changeEmailPressed);
    connect(form->useFacebookSignIn, &QPushButton::clicked, this,
            &MyAccountSettingsViewController::useFacebookSignInPressed);
    connect(form->facebookLogoutButton, &QPushButton::clicked, this,
            &MyAccountSettingsViewController::logoutFacebookPressed);
    connect(form->twitterLogoutButton, &QPushButton::clicked, this,
            &MyAccountSettingsViewController::logoutTwitterPressed);
    addDoneButton();
    updateView();
}

MyAccountSettingsViewController::~MyAccountSettingsViewController() = default;

void MyAccountSettingsViewController::viewLoaded() {
    updateView();
}

void MyAccountSettingsViewController::updateView() {
    const bool accountSession = !Settings::sharedSettings().username().isEmpty() &&
                                talkScreen.gandryAuthenticationType() == Settings::SignInTypeZelk;
    form->changePasswordButton->setEnabled(accountSession);
    form->changeEmailButton->setEnabled(accountSession);
    form->changePasswordDisabledLabel->setHidden(accountSession);
    form->changeEmailDisabledLabel->setHidden(accountSession);
    form->useFacebookSignInDisabledLabel->setHidden(accountSession);
    form->twitterLogoutButton->setEnabled(Settings::sharedSettings().twitterUsername().size() > 0);
    CDistributedGandryClient* gandry = talkScreen.gandryClient();
    const bool linked = gandry && gandry->isFacebookLinked();
    form->facebookLogoutButton->setVisible(linked);
    form->useFacebookSignIn->setVisible(!linked);
}

void MyAccountSettingsViewController::donePressed() {
    dismissModalNavigation();
}

void MyAccountSettingsViewController::changePasswordPressed() {
    push(new ChangePasswordViewController);
}

void MyAccountSettingsViewController::changeEmailPressed() {
    push(new ChangeEmailViewController);
}

void MyAccountSettingsViewController::useFacebookSignInPressed() {
    operationValue = SwitchToFacebookAuthentication;
    FacebookWrapper* facebook = FacebookWrapper::sharedWrapper();
    facebook->setDelegate(this);
    if (facebook->isSessionValid()) {
        facebookWrapperDidLogin();
    } else {
        facebook->authorize({QStringLiteral("offline_access")});
    }
}

void MyAccountSettingsViewController::facebookWrapperDidLogin() {
    bridge->startInView(parentView());
}

void MyAccountSettingsViewController::logoutFacebookPressed() {
    operationValue = FacebookSignOut;
    bridge->startInView(parentView());
}

void MyAccountSettingsViewController::logoutTwitterPressed() {
    Settings& settings = Settings::sharedSettings();
    settings.setTwitterPassword(QString());
    settings.setTwitterUsername(QStringLiteral(""));
    updateView();
    showAlert(QStringLiteral("ALERT_TWITTER_LOGOUT_TITLE"), text(QStringLiteral("ALERT_TWITTER_LOGOUT_BODY")),
              QStringLiteral("ALERT_TWITTER_LOGOUT_BUTTON_DISMISS"));
}

void MyAccountSettingsViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    bool sent = false;
    if (operationValue == SwitchToFacebookAuthentication) {
        FacebookSwitchAuthenticationRequest request;
        request.set_facebook_access_token(FacebookWrapper::sharedWrapper()->accessToken().toStdString());
        sent = callService(&CDistributedGandryClient::getClientFacebookService, talkScreen,
                           [&](CClientFacebookService& service, CRpcEndPoint* endPoint) {
                               service.switchToFacebookAuthentication(endPoint, request,
                                                                      requestBridge->notificationCallback());
                           });
    } else if (operationValue == FacebookSignOut) {
        sent = callService(&CDistributedGandryClient::getClientFacebookService, talkScreen,
                           [&](CClientFacebookService& service, CRpcEndPoint* endPoint) {
                               service.logout(endPoint, RpcVoid(), requestBridge->notificationCallback());
                           });
    }
    if (!sent) {
        requestBridge->dismiss();
    }
}

void MyAccountSettingsViewController::rpcRequestDoneResponseHandle(
    PendingRequestViewController* requestBridge, const RefCountedObjectWrapper&, const CRpcClientHandle*) {
    requestBridge->dismiss();
    CDistributedGandryClient* gandry = talkScreen.gandryClient();
    if (operationValue == SwitchToFacebookAuthentication) {
        if (gandry) {
            gandry->setFacebookLinked(true);
        }
        updateView();
        showAlert(QStringLiteral("ALERT_FACEBOOK_SWITCH_SUCCESS_TITLE"),
                  text(QStringLiteral("ALERT_FACEBOOK_SWITCH_SUCCESS_BODY")),
                  QStringLiteral("ALERT_FACEBOOK_SWITCH_SUCCESS_BUTTON_DISMISS"));
    } else if (operationValue == FacebookSignOut) {
        if (gandry) {
            gandry->setFacebookLinked(false);
        }
        updateView();
        FacebookWrapper* facebook = FacebookWrapper::sharedWrapper();
        facebook->setDelegate(this);
        facebook->logout();
        showAlert(QStringLiteral("ALERT_FACEBOOK_LOGOUT_TITLE"),
                  text(QStringLiteral("ALERT_FACEBOOK_LOGOUT_BODY")),
                  QStringLiteral("ALERT_FACEBOOK_LOGOUT_BUTTON_DISMISS"));
    }
}

bool MyAccountSettingsViewController::rpcCanHandleRemoteExcpetionHandle(
    PendingRequestViewController* requestBridge, const CRpcClientHandle* handle) {
    requestBridge->dismiss();
    if (handle->getRemoteException() != ClientFacebookServiceExceptionCode::FACEBOOK_ID_ALREADY_LINKED) {
        return false;
    }
    // The friends-through-Facebook screen's table holds the same alert.
    const QString table = QStringLiteral("FriendsFacebookViewController");
    errorAlert =
        AlertView::fromTable(this, table, QStringLiteral("ALERT_ERROR_TITLE"),
                             StringTable::text(table, QStringLiteral("ERROR_FACEBOOK_ID_ALREADY_LINKED")),
                             QStringLiteral("ALERT_ERROR_BUTTON_DISMISS"), {});
    errorAlert->setAttribute(Qt::WA_DeleteOnClose);
    errorAlert->show();
    return true;
}
