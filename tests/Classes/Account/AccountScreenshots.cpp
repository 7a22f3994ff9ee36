// The sign-up page, the account settings and the preferences in a real window on a virtual X
// screen, each on its navigation, saved under <build>/screenshots/ for a person to look at.

#include "Classes/Account/EmailSignUpViewController.h"
#include "Classes/Account/MyAccountSettingsViewController.h"
#include "Classes/Account/MyPreferencesViewController.h"
#include "Classes/Account/ZelkSignUpPageViewController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Shell/RootViewController.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tests/support/CFakeWebApi.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Saves the window as it is on the screen; answers how many of its pixels are lit.
int saveShot(QWidget* window, const char* name) {
    QTest::qWait(300); // fades and focus
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    QDir().mkpath(ZELK_SCREENSHOT_DIR);
    const QString path = QString(ZELK_SCREENSHOT_DIR) + "/" + name;
    if (!shot.save(path)) {
        return 0;
    }
    std::printf("Saved %s\n", qPrintable(path));
    int lit = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            lit += qGray(shot.pixel(x, y)) > 60 ? 1 : 0;
        }
    }
    return lit;
}

TEST(AccountScreenshots, SignUpPage) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QWidget window;
    window.setFixedSize(320, 480);
    auto* start = new QWidget;
    start->setWindowTitle("Zelk");
    auto* navigation = new NavigationController(start, &window);
    navigation->setGeometry(window.rect());
    auto* page = new ZelkSignUpPageViewController;
    navigation->pushViewController(page, false);
    page->findChild<QLineEdit*>("usernameTextView")->setText("carol");
    page->findChild<QLineEdit*>("passwordTextView")->setText("secret1");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GT(saveShot(&window, "account-sign-up.png"), 2000);
}

// The e-mail sign-up page while its call runs: the progress view lies over the whole page.
TEST(AccountScreenshots, EmailSignUpWhileItsCallRuns) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TestSupport::CFakeWebApi web;
    TestSupport::CFakeWebApi::CAnswer slow{200, R"({"status":"success"})"};
    slow.delayMs = 5000;
    web.answer("/zelk_app/Signup.php", slow);
    Settings::sharedSettings().setWebAPIBase(QString::fromStdString(web.baseUrl()));
    Settings::sharedSettings().setWebAPICAFile(QString::fromStdString(web.caFile()));
    QWidget window;
    window.setFixedSize(320, 480);
    URLRequestViewController::setRootWidget(&window);
    auto* start = new QWidget;
    start->setWindowTitle("Zelk");
    auto* navigation = new NavigationController(start, &window);
    navigation->setGeometry(window.rect());
    auto* page = new EmailSignUpViewController;
    page->setUsername("carol");
    page->setPassword("secret1");
    navigation->pushViewController(page, false);
    page->findChild<QLineEdit*>("emailTextField")->setText("carol@example.com");
    page->findChild<QLineEdit*>("email2TextField")->setText("carol@example.com");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    page->findChild<QPushButton*>("signupButton")->click();
    EXPECT_FALSE(page->findChild<QPushButton*>("signupButton")->isEnabled());
    EXPECT_GT(saveShot(&window, "account-email-sign-up-running.png"), 2000);
    URLRequestViewController::setRootWidget(nullptr);
}

// The settings pages of an account signed in on the loopback platform, in the settings' modal
// navigation over the app's root view.
TEST(AccountScreenshots, AccountSettingsAndPreferences) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn("alice"));
    Settings::sharedSettings().setTwitterUsername("alice_tw");
    QWidget* root = fixture.delegate->rootViewController();
    QWidget* window = root->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    QPointer<FlipsideViewController> settings =
        new FlipsideViewController(new MyAccountSettingsViewController);
    ModalPresentation::present(root, settings);
    EXPECT_GT(saveShot(window, "account-settings.png"), 2000);
    settings->donePressed();

    Settings::sharedSettings().setSquelchSound(true);
    Settings::sharedSettings().setVolumeBoost(2.5f);
    auto* preferences = new FlipsideViewController(new MyPreferencesViewController);
    ModalPresentation::present(root, preferences);
    EXPECT_GT(saveShot(window, "account-preferences.png"), 2000);
}

} // namespace
