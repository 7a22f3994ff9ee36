#include "Classes/Account/FacebookForgotViewController.h"

#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Account/ForgotSuccessViewController.h"
#include "Classes/Account/SignUpActivationViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Services/UsageEvents.h"

#include "ui_FacebookForgot.h"

#include <QtCore/QJsonObject>

FacebookForgotViewController::FacebookForgotViewController(QWidget* parent)
    : AccountPage(QStringLiteral("FacebookForgotViewController"), parent),
      form(std::make_unique<Ui::FacebookForgot>()), urlRequestController(URLRequestViewController::create()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    FacebookWrapper::sharedWrapper()->setDelegate(this);
    connect(form->facebookButton, &QPushButton::clicked, this,
            &FacebookForgotViewController::facebookTouched);
    connect(form->privacyButton, &QPushButton::clicked, this,
            &FacebookForgotViewController::viewPrivacyTouched);
    disableWhileLoading(urlRequestController.get(), form->facebookButton);
}

FacebookForgotViewController::~FacebookForgotViewController() = default;

void FacebookForgotViewController::facebookTouched() {
    if (urlRequestController->isLoading()) {
        return;
    }
    FacebookWrapper* facebook = FacebookWrapper::sharedWrapper();
    if (facebook->isSessionValid()) {
        // The login always asks again.
        facebook->logout();
    } else {
        facebookWrapperDidLogout();
    }
}

void FacebookForgotViewController::viewPrivacyTouched() {
    countUsageEvent(QStringLiteral("ForgotFBPrivacy"));
    openWebPage(Settings::sharedSettings().shortWebSite(), SignUpActivationViewController::privacyPath);
}

void FacebookForgotViewController::facebookWrapperDidLogout() {
    FacebookWrapper::sharedWrapper()->authorize({QStringLiteral("email")});
}

void FacebookForgotViewController::facebookWrapperDidLogin() {
    urlRequestController->startRequestParametersDelegate(
        QStringLiteral("FacebookRequestSendUsernameAndPassword.php"),
        {{QStringLiteral("accessToken"), FacebookWrapper::sharedWrapper()->accessToken()}}, this);
}

void FacebookForgotViewController::URLRequestSuccessful(const QJsonValue& result) {
    auto* success = new ForgotSuccessViewController;
    // A reply without an address still confirms the mail; the address is left empty.
    success->setEmail(result[QStringLiteral("EMAIL")].toString());
    push(success);
}

void FacebookForgotViewController::URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode,
                                                                               const QString& message) {
    const bool ownText = errorCode == QLatin1String("FACEBOOK_ID_NOT_FOUND") ||
                         errorCode == QLatin1String("FACEBOOK_EMAIL_NOT_FOUND");
    showRequestErrorAlert(ownText ? text(errorCode) : message, QStringLiteral("EmailForgotViewController"));
}
