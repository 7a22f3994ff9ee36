#include "Classes/Account/SignUpActivationViewController.h"

#include "Classes/Account/EmailSignUpViewController.h"
#include "Classes/Account/FacebookSignUpSuccessViewController.h"
#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Services/UsageEvents.h"

#include "ui_SignUpActivation.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

const QString SignUpActivationViewController::privacyPath = QStringLiteral("/privacy");

SignUpActivationViewController::SignUpActivationViewController(QWidget* parent)
    : AccountPage(QStringLiteral("SignUpActivationViewController"), parent),
      form(std::make_unique<Ui::SignUpActivation>()),
      pendingRequest(std::make_unique<PendingRequestViewController>(this)),
      urlRequestController(URLRequestViewController::create()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAV_TITLE")));
    urlRequestController->setStealth(true);
    connect(form->facebookButton, &QPushButton::clicked, this,
            &SignUpActivationViewController::linkToFacebookTouched);
    connect(form->emailButton, &QPushButton::clicked, this,
            &SignUpActivationViewController::activateByEmailTouched);
    connect(form->termsButton, &QPushButton::clicked, this,
            &SignUpActivationViewController::termsAndConditionsTouched);
}

SignUpActivationViewController::~SignUpActivationViewController() = default;

FacebookWrapper* SignUpActivationViewController::facebook() const {
    FacebookWrapper* wrapper = FacebookWrapper::sharedWrapper();
    // Every step makes this page the wrapper's delegate right before it calls the wrapper.
    wrapper->setDelegate(const_cast<SignUpActivationViewController*>(this));
    return wrapper;
}

void SignUpActivationViewController::viewLoaded() {
    QVariantMap& autoPilot = Settings::sharedSettings().autoPilot();
    if (autoPilot.contains(kAutoPilotFacebookActivation)) {
        // The talk screen found a Facebook login without an account: its session is used as is.
        autoPilot.remove(kAutoPilotFacebookActivation);
        operationValue = LoggingIn;
        facebookWrapperDidLogin();
    }
}

void SignUpActivationViewController::linkToFacebookTouched() {
    countUsageEvent(QStringLiteral("ActivateLinkFB"));
    if (facebook()->isSessionValid()) {
        operationValue = ReadingPermissions;
        pendingRequest->startInView(parentView());
    } else {
        operationValue = DroppingAuthorization;
        facebookWrapperRequestDidLoad(nullptr, QJsonValue());
    }
}

void SignUpActivationViewController::activateByEmailTouched() {
    countUsageEvent(QStringLiteral("ActivateEmail"));
    auto* email = new EmailSignUpViewController;
    email->setUsername(usernameValue);
    email->setPassword(passwordValue);
    push(email);
}

void SignUpActivationViewController::termsAndConditionsTouched() {
    countUsageEvent(QStringLiteral("ActivatePrivacy"));
    openWebPage(Settings::sharedSettings().shortWebSite(), privacyPath);
}

void SignUpActivationViewController::rpcMakeRequest(PendingRequestViewController*) {
    if (operationValue == ReadingPermissions) {
        facebook()->requestWithGraphPath(QStringLiteral("me/permissions"));
    } else if (operationValue == LoggingIn) {
        operationValue = ReadingProfile;
        facebook()->requestWithGraphPath(QStringLiteral("me"));
    }
}

void SignUpActivationViewController::facebookWrapperRequestDidLoad(FacebookRequest* request,
                                                                   const QJsonValue& result) {
    switch (operationValue) {
    case ReadingProfile:
        facebookNameValue = result[QStringLiteral("name")].toString();
        operationValue = CreatingAccount;
        urlRequestController->startRequestParametersDelegate(
            QStringLiteral("FacebookSignUp.php"),
            {{QStringLiteral("username"), usernameValue},
             {QStringLiteral("password"), passwordValue},
             {QStringLiteral("accessToken"), facebook()->accessToken()}},
            this);
        break;
    case DroppingAuthorization:
        operationValue = LoggingOut;
        facebook()->logout();
        break;
    case ReadingPermissions: {
        operationValue = DroppingAuthorization;
        const QJsonValue offlineAccess = result[QStringLiteral("data")][0][QStringLiteral("offline_access")];
        if (offlineAccess.toVariant().toInt() != 0) {
            facebookWrapperRequestDidLoad(request, QJsonValue());
        } else {
            // Its load or failure comes back here and logs out.
            facebook()->requestWithMethodNameAndParamsAndHttpMethod(
                QStringLiteral("auth.revokeAuthorization"), QVariantMap(), QStringLiteral("GET"));
        }
        break;
    }
    default:
        break;
    }
}

void SignUpActivationViewController::facebookWrapperRequestDidFailWithError(FacebookRequest* request,
                                                                            const QString&) {
    if (operationValue == ReadingProfile) {
        pendingRequest->dismiss();
    } else if (operationValue == ReadingPermissions || operationValue == DroppingAuthorization) {
        facebookWrapperRequestDidLoad(request, QJsonValue());
    }
}

void SignUpActivationViewController::facebookWrapperDidLogout() {
    pendingRequest->dismiss();
    operationValue = LoggingIn;
    facebook()->authorize({QStringLiteral("offline_access")});
}

void SignUpActivationViewController::facebookWrapperDidLogin() {
    if (operationValue == LoggingIn) {
        pendingRequest->startInView(parentView());
    }
}

void SignUpActivationViewController::URLRequestSuccessful(const QJsonValue&) {
    pendingRequest->dismiss();
    auto* success = new FacebookSignUpSuccessViewController;
    success->setUsername(usernameValue);
    success->setFacebookName(facebookNameValue);
    push(success);
}

void SignUpActivationViewController::URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode,
                                                                                 const QString& message) {
    pendingRequest->dismiss();
    showError(message, errorCode);
}

void SignUpActivationViewController::showError(const QString& message, const QString& errorCode) {
    QString shown = message + text(QStringLiteral("ALERT_REQUEST_ERROR_APPEND_BODY"));
    if (errorCode == QLatin1String("FACEBOOK_DUPLICATE_ID")) {
        shown = text(QStringLiteral("ALERT_FACEBOOK_DUPLICATE_ID"));
    } else if (errorCode == QLatin1String("FACEBOOK_INVALID_RESPONSE")) {
        shown = text(QStringLiteral("ALERT_FACEBOOK_INVALID_RESPONSE"));
    }
    AlertView* alert = errorCode == QLatin1String("USERNAME_INVALID")
                           ? showInvalidUsernameAlert()
                           : showAlert(QStringLiteral("ALERT_REQUEST_ERROR_TITLE"), shown,
                                       QStringLiteral("ALERT_REQUEST_ERROR_BUTTON_DISMISS"));
    lastURLErrorValue = errorCode;
    connect(alert, &AlertView::clickedButtonAtIndex, this, &SignUpActivationViewController::alertClicked);
}

void SignUpActivationViewController::alertClicked(int index) {
    const bool nameRefused = lastURLErrorValue == QLatin1String("USERNAME_INVALID") ||
                             lastURLErrorValue == QLatin1String("USERNAME_EXISTS");
    if (index == 0 && nameRefused) {
        // Back to the sign-up page, so that another user name can be chosen.
        if (NavigationController* holder = navigation(); holder && holder->topViewController() == this) {
            holder->popViewController(true);
        }
    }
}
