#include "tools/demo/CZelkDemo.h"

#include "Classes/Account/GuestSignInViewController.h"
#include "Classes/Account/StartPageViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"
#include "tools/demo/SocialServiceSettings.h"

#include <QtWidgets/QPushButton>

CZelkDemo::CZelkDemo(TestPlatform::CPlatformOptions options) : testPlatform(std::move(options)) {}

CZelkDemo::~CZelkDemo() {
    if (appDelegate) {
        appDelegate->applicationWillTerminate();
    }
    appDelegate.reset();
    social.stop();
    testPlatform.stop();
}

TestPlatform::CPlatformOptions CZelkDemo::defaultOptions() {
    TestPlatform::CPlatformOptions options;
    options.demoParticipant = true;
    options.log = false;
    return options;
}

bool CZelkDemo::start(const std::function<void(ZelkAppDelegate&)>& beforeLaunch) {
    testPlatform.start();
    Settings& settings = Settings::sharedSettings();
    settings.setControlHost(QStringLiteral("localhost"));
    settings.setControlPort(testPlatform.controlPort());
    const QString caFile = QString::fromStdString(testPlatform.caFile());
    settings.setControlCAFile(caFile);
    // The web API, and the web site's pages the app opens in the browser, are the platform's.
    const QString site = QString::fromStdString(testPlatform.webSiteAddress());
    settings.setWebAPIBase(QString::fromStdString(testPlatform.webApiBase()));
    settings.setWebAPICAFile(caFile);
    settings.setWebSite(site);
    settings.setShortWebSite(site);
    settings.setSupportCenterURL(site + QStringLiteral("/support"));
    settings.setUpgradePage(site + QStringLiteral("/upgrade"));
    social.start();
    pointSettingsAtSocialServices(social, testPlatform.caFile());
    // The demo opens on the talk screen: no tips and no first-run list of featured channels.
    settings.setShowTipsOnStartup(false);
    settings.setInstallationFirstRun(false);

    appDelegate = std::make_unique<ZelkAppDelegate>();
    if (beforeLaunch) {
        beforeLaunch(*appDelegate);
    }
    if (!appDelegate->didFinishLaunching()) {
        return false;
    }
    // Signed in as a user would: the start page's guest button, then the guest page's accept.
    MainNavigationController* signIn = appDelegate->navigationController();
    if (signIn == nullptr || signIn->startPage() == nullptr) {
        // Stored credentials: the launch signs in by itself.
        return appDelegate->mainViewController() != nullptr;
    }
    signIn->startPage()->guestButton()->click();
    auto* guest = qobject_cast<GuestSignInViewController*>(signIn->topViewController());
    if (guest == nullptr) {
        return false;
    }
    guest->acceptButton()->click();
    return true;
}
