#include "tools/demo/CZelkDemo.h"

#include "Classes/Services/Settings.h"
#include "Classes/Services/UsageEvents.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"

CZelkDemo::CZelkDemo(TestPlatform::CPlatformOptions options) : testPlatform(std::move(options)) {}

CZelkDemo::~CZelkDemo() {
    if (appDelegate) {
        appDelegate->applicationWillTerminate();
    }
    appDelegate.reset();
    testPlatform.stop();
}

TestPlatform::CPlatformOptions CZelkDemo::defaultOptions() {
    TestPlatform::CPlatformOptions options;
    options.demoParticipant = true;
    options.log = false;
    return options;
}

bool CZelkDemo::start() {
    testPlatform.start();
    Settings& settings = Settings::sharedSettings();
    settings.setControlHost(QStringLiteral("localhost"));
    settings.setControlPort(testPlatform.controlPort());
    settings.setControlCAFile(QString::fromStdString(testPlatform.caFile()));
    settings.setShowTipsOnStartup(false);

    appDelegate = std::make_unique<ZelkAppDelegate>();
    if (!appDelegate->didFinishLaunching()) {
        return false;
    }
    // What the guest page's accept does. Once the start page and its guest page exist, the demo
    // presses the accept button instead.
    settings.setUsername(QString(""));
    settings.setPassword(QString(""));
    settings.setChannel(100);
    settings.setSigninType(Settings::SignInTypeZelk);
    appDelegate->switchToMain();
    appDelegate->mainViewController()->startAuthentication();
    countUsageEvent(QStringLiteral("GuestSignIn"));
    return true;
}
