#include "Classes/Account/StartPageViewController.h"

#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Account/ForgotViewController.h"
#include "Classes/Account/GuestSignInViewController.h"
#include "Classes/Account/LinkFacebookViewController.h"
#include "Classes/Account/ZelkSignUpPageViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/Services/UsageEvents.h"
#include "Classes/Shell/DeviceServices.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "ui_StartPage.h"

#include <QtCore/QUrl>
#include <QtGui/QShowEvent>
#include <QtWidgets/QPushButton>

namespace {

const QString tableName = QStringLiteral("StartPageViewController");

} // namespace

StartPageViewController::StartPageViewController(QWidget* parent)
    : QWidget(parent), form(std::make_unique<Ui::StartPage>()), facebookValue(FacebookWrapper::sharedWrapper()) {
    form->setupUi(this);
    setWindowTitle(QStringLiteral("Zelk"));
    // The page paints the background its form gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    // The bar's items belong to the page before it is pushed.
    auto* signUp = new QPushButton(StringTable::text(tableName, QStringLiteral("SIGN_UP_BUTTON_LABEL")));
    signUp->setObjectName(QStringLiteral("signUpBarButton"));
    NavigationItem::of(this)->setRightBarButton(signUp);
    signUpButton = signUp;
    connect(signUp, &QPushButton::clicked, this, &StartPageViewController::signupTouched);

    connect(form->signInButton, &QPushButton::clicked, this, &StartPageViewController::signinTouched);
    connect(form->facebookSignInButton, &QPushButton::clicked, this, &StartPageViewController::facebookTouched);
    connect(form->guestButton, &QPushButton::clicked, this, &StartPageViewController::guestSigninTouched);
    connect(form->tutorialButton, &QPushButton::clicked, this, &StartPageViewController::tutorialTouched);
    connect(form->forgotButton, &QPushButton::clicked, this, &StartPageViewController::forgotPasswordTouched);
    connect(form->privacyButton, &QPushButton::clicked, this, &StartPageViewController::privacyTouched);
    connect(form->termsButton, &QPushButton::clicked, this, &StartPageViewController::termsTouched);
    connect(form->usernameField, &QLineEdit::returnPressed, this, [this] { returnPressed(form->usernameField); });
    connect(form->passwordField, &QLineEdit::returnPressed, this, [this] { returnPressed(form->passwordField); });
}

StartPageViewController::~StartPageViewController() {
    if (signInAlert) {
        signInAlert->deleteLater();
    }
}

QLineEdit* StartPageViewController::usernameField() const { return form->usernameField; }
QLineEdit* StartPageViewController::passwordField() const { return form->passwordField; }
QPushButton* StartPageViewController::signInButton() const { return form->signInButton; }
QPushButton* StartPageViewController::facebookSignInButton() const { return form->facebookSignInButton; }
QPushButton* StartPageViewController::guestButton() const { return form->guestButton; }
QPushButton* StartPageViewController::tutorialButton() const { return form->tutorialButton; }
QPushButton* StartPageViewController::forgotButton() const { return form->forgotButton; }
QPushButton* StartPageViewController::privacyButton() const { return form->privacyButton; }
QPushButton* StartPageViewController::termsButton() const { return form->termsButton; }

void StartPageViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window coming back from the desktop is not the page appearing.
    if (event->spontaneous()) {
        return;
    }
    if (!loaded) {
        loaded = true;
        viewDidLoad();
    }
    viewWillAppear();
}

void StartPageViewController::viewDidLoad() {
    Settings& settings = Settings::sharedSettings();
    form->usernameField->setText(settings.username());
    form->passwordField->setText(settings.password());
    // A stored password without a user name is not shown.
    if (form->usernameField->text().isEmpty()) {
        form->passwordField->clear();
    }
    form->usernameField->setFocus();
    // A page another screen asked for: the sign-up page first, else the link page.
    QVariantMap& autoPilot = settings.autoPilot();
    if (NavigationController* navigation = NavigationController::of(this)) {
        if (autoPilot.contains(kAutoPilotSignUp)) {
            autoPilot.remove(kAutoPilotSignUp);
            navigation->pushViewController(new ZelkSignUpPageViewController, false);
        } else if (autoPilot.contains(kAutoPilotLinkFacebook)) {
            autoPilot.remove(kAutoPilotLinkFacebook);
            auto* link = new LinkFacebookViewController;
            link->setUsername(settings.username());
            navigation->pushViewController(link, false);
        }
    }
}

void StartPageViewController::viewWillAppear() {
    QVariantMap& autoPilot = Settings::sharedSettings().autoPilot();
    if (autoPilot.contains(kAutoPilotSignIn)) {
        giveUpKeyboard();
        autoPilot.remove(kAutoPilotSignIn);
        doSignIn();
    }
}

void StartPageViewController::giveUpKeyboard() {
    form->usernameField->clearFocus();
    form->passwordField->clearFocus();
}

void StartPageViewController::returnPressed(QLineEdit* field) {
    if (field == form->usernameField) {
        form->passwordField->setFocus();
    } else {
        signinTouched();
    }
}

void StartPageViewController::signinTouched() {
    countUsageEvent(QStringLiteral("SignInZELK"));
    giveUpKeyboard();
    // Only the length counts: blanks are a user name.
    const QString username = form->usernameField->text();
    const QString password = form->passwordField->text();
    if (username.isEmpty()) {
        showSignInFailed(QStringLiteral("ERROR_USERNAME_INVALID"));
        return;
    }
    if (password.isEmpty()) {
        showSignInFailed(QStringLiteral("ERROR_PASSWORD_INVALID"));
        return;
    }
    Settings& settings = Settings::sharedSettings();
    settings.setSigninType(Settings::SignInTypeZelk);
    settings.setUsername(username);
    settings.setPassword(password);
    doSignIn();
}

void StartPageViewController::showSignInFailed(const QString& messageKey) {
    if (signInAlert) {
        signInAlert->deleteLater();
    }
    signInAlert = AlertView::fromTable(this, tableName, QStringLiteral("ALERT_SIGNIN_FAILED_TITLE"),
                                       StringTable::text(tableName, messageKey),
                                       QStringLiteral("ALERT_SIGNIN_FAILED_BUTTON_DISMISS"), {});
    AlertView* alert = signInAlert;
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this, alert] {
        form->usernameField->setFocus();
        alert->deleteLater();
    });
    alert->show();
}

void StartPageViewController::facebookTouched() {
    countUsageEvent(QStringLiteral("SignInFB"));
    giveUpKeyboard();
    facebookValue->setDelegate(this);
    facebookValue->authorize({QStringLiteral("offline_access")});
}

void StartPageViewController::facebookWrapperDidLogin() {
    Settings& settings = Settings::sharedSettings();
    settings.setSigninType(Settings::SignInTypeFacebook);
    settings.setUsername(form->usernameField->text());
    doSignIn();
}

void StartPageViewController::facebookWrapperDidNotLogin(bool cancelled) {
    (void)cancelled;
    form->usernameField->setFocus();
}

void StartPageViewController::signupTouched() {
    countUsageEvent(QStringLiteral("SignUp"));
    if (NavigationController* navigation = NavigationController::of(this)) {
        navigation->pushViewController(new ZelkSignUpPageViewController, true);
    }
}

void StartPageViewController::forgotPasswordTouched() {
    if (NavigationController* navigation = NavigationController::of(this)) {
        navigation->pushViewController(new ForgotViewController, true);
    }
}

void StartPageViewController::guestSigninTouched() {
    if (NavigationController* navigation = NavigationController::of(this)) {
        navigation->pushViewController(new GuestSignInViewController, true);
    }
}

void StartPageViewController::tutorialTouched() {
    countUsageEvent(QStringLiteral("QuickTipsStartPage"));
    signingIn = false;
    NavigationController* navigation = NavigationController::of(this);
    if (!navigation) {
        return;
    }
    auto* screen = new TipsViewController;
    screen->setDelegate(this);
    navigation->pushViewController(screen, true);
}

void StartPageViewController::privacyTouched() {
    DeviceServices::shared().openURL(QUrl(Settings::sharedSettings().shortWebSite() + QStringLiteral("/privacy")));
}

void StartPageViewController::termsTouched() {
    DeviceServices::shared().openURL(QUrl(Settings::sharedSettings().shortWebSite() + QStringLiteral("/terms")));
}

void StartPageViewController::doSignIn() {
    signingIn = true;
    ZelkAppDelegate* app = ZelkAppDelegate::sharedDelegate();
    if (TipsViewController::shouldDisplayTips() && app) {
        auto* screen = new TipsViewController;
        screen->setDelegate(this);
        tips = screen;
        app->rootViewController()->presentModalViewController(screen, true);
        return;
    }
    tipsViewDismissed();
}

void StartPageViewController::tipsViewDismissed() {
    if (!signingIn) {
        // The tutorial: the tips have left the navigation; the start page shows again.
        if (NavigationController* navigation = NavigationController::of(this)) {
            navigation->popToViewController(this, true);
        }
        return;
    }
    ZelkAppDelegate* app = ZelkAppDelegate::sharedDelegate();
    if (!app) {
        return;
    }
    if (tips && app->rootViewController()->presentedViewController() == tips) {
        app->rootViewController()->dismissModalViewController(true);
    }
    app->switchToMain();
    TalkScreenHandle::current().startAuthentication();
}
