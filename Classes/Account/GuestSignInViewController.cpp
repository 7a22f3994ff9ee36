#include "Classes/Account/GuestSignInViewController.h"

#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/Services/UsageEvents.h"
#include "Classes/Shell/DeviceServices.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "ui_GuestSignIn.h"

#include <QtCore/QUrl>
#include <QtGui/QShowEvent>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>

namespace {

const QString tableName = QStringLiteral("GuestSignInViewController");
// How often the terms' scroll bar flashes, and how long it shows.
constexpr int flashInterval = 5000;
constexpr int flashLength = 1000;

} // namespace

GuestSignInViewController::GuestSignInViewController(QWidget* parent)
    : QWidget(parent), form(std::make_unique<Ui::GuestSignIn>()) {
    form->setupUi(this);
    setWindowTitle(StringTable::text(tableName, QStringLiteral("NAVBAR_TITLE")));
    // The page paints the background its form gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    // Shown only while it flashes.
    form->termsText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(form->termsButton, &QPushButton::clicked, this, &GuestSignInViewController::termsButtonTouched);
    connect(form->acceptButton, &QPushButton::clicked, this, &GuestSignInViewController::acceptButtonTouched);
    connect(form->declineButton, &QPushButton::clicked, this, &GuestSignInViewController::declineButtonTouched);
}

// The timers stop with their fields.
GuestSignInViewController::~GuestSignInViewController() = default;

QTextBrowser* GuestSignInViewController::termsText() const { return form->termsText; }
QPushButton* GuestSignInViewController::acceptButton() const { return form->acceptButton; }
QPushButton* GuestSignInViewController::declineButton() const { return form->declineButton; }
QPushButton* GuestSignInViewController::termsButton() const { return form->termsButton; }

void GuestSignInViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loaded && !event->spontaneous()) {
        loaded = true;
        viewDidLoad();
    }
}

void GuestSignInViewController::viewDidLoad() {
    if (NavigationController* navigation = NavigationController::of(this)) {
        navigation->setNavigationBarHidden(false, true);
    }
    QFont terms(QStringLiteral("HelveticaNeue"));
    terms.setPointSize(11);
    form->termsText->setFont(terms);
    flashTimer.start(flashInterval, true, [this] { flashScrollIndicators(); });
}

void GuestSignInViewController::flashScrollIndicators() {
    form->termsText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    flashEnd.start(flashLength, false,
                   [this] { form->termsText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); });
}

void GuestSignInViewController::termsButtonTouched() {
    DeviceServices::shared().openURL(QUrl(Settings::sharedSettings().webSite() + QStringLiteral("/zelk/guestterms")));
}

void GuestSignInViewController::acceptButtonTouched() {
    Settings& settings = Settings::sharedSettings();
    settings.setUsername(QStringLiteral(""));
    settings.setPassword(QStringLiteral(""));
    settings.setChannel(100);
    settings.setSigninType(Settings::SignInTypeZelk);
    NavigationController* navigation = NavigationController::of(this);
    if (TipsViewController::shouldDisplayTips() && navigation) {
        auto* tips = new TipsViewController;
        tips->setDelegate(this);
        navigation->pushViewController(tips, true);
    } else {
        tipsViewDismissed();
    }
    countUsageEvent(QStringLiteral("GuestSignIn"));
}

void GuestSignInViewController::declineButtonTouched() {
    if (NavigationController* navigation = NavigationController::of(this)) {
        navigation->popViewController(true);
    }
}

void GuestSignInViewController::tipsViewDismissed() {
    ZelkAppDelegate* app = ZelkAppDelegate::sharedDelegate();
    if (!app) {
        return;
    }
    app->switchToMain();
    TalkScreenHandle::current().startAuthentication();
}
