// The Facebook and Twitter roads of the app through its screens, against the loopback platform
// with its Facebook and Twitter as zelk-demo starts them, in a real window on a private Xvfb
// screen: signing in with Facebook, finding Facebook friends, linking an account to Facebook
// from the account settings, and signing in to Twitter to post. Each road's last screen is saved
// under <build>/screenshots/social-*.png for a person to look at.

#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Account/MyAccountSettingsViewController.h"
#include "Classes/Account/StartPageViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/FlipsideStartViewController.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Social/AllFriendsManagerViewController.h"
#include "Classes/Social/FriendsFacebookViewController.h"
#include "Classes/Social/ManageFriendsViewController.h"
#include "Classes/Social/SocialTableCell.h"
#include "Classes/Social/TellAFriend.h"
#include "Classes/Social/TwitterMessageViewController.h"
#include "Classes/Social/TwitterSignInViewController.h"
#include "Classes/Talk/MainActionSheetsController.h"
#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/UIStickButton.h"
#include "Classes/WebPage/FacebookWebPage.h"
#include "Client/CDistributedGandryClient.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "tests/Classes/support/FakeDeviceServices.h"
#include "tests/Classes/support/FakeFacebook.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/support/QtTestSupport.h"
#include "tools/demo/CZelkDemo.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using TestSupport::waitUntil;

// Alice signs in with Facebook; Bob and Carol have only their passwords, Bob a Facebook name.
const char* const accountFile = "account alice s3cret facebook=ALICE-FILE-TOKEN facebook-name=Alice_Example\n"
                                "account bob s3cret facebook-name=Bob_Example\n"
                                "account carol s3cret\n";

template <typename Screen> Screen* shown() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* screen = qobject_cast<Screen*>(widget); screen != nullptr && screen->isVisible()) {
            return screen;
        }
    }
    return nullptr;
}

class SocialRoads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
        CAudioEngine::setDevice(&device);
        FacebookWebPage::install();
        MainViewController::setSettingsMenuMaker([] { return new FlipsideStartViewController; });
        TestPlatform::CPlatformOptions options = CZelkDemo::defaultOptions();
        options.demoGreetingPeriod = std::chrono::hours(1);
        std::istringstream accounts(accountFile);
        options.accounts = TestPlatform::CAccountBook::parse(accounts);
        // Each road starts as a new user of the demo: no credentials, no Facebook session, no
        // Twitter account.
        Settings& settings = Settings::sharedSettings();
        settings.setSigninType(Settings::SignInTypeZelk);
        settings.setUsername(QString());
        settings.setPassword(QStringLiteral(""));
        settings.setTwitterUsername(QString());
        settings.setTwitterPassword(QStringLiteral(""));
        // The Facebook client is made with the application id configured then: the platform's.
        settings.setFacebookAppID(QString::fromLatin1(TestPlatform::CFacebookService::defaultAppId));
        FacebookWrapperTestAccess::fresh();
        demo = std::make_unique<CZelkDemo>(options);
        ASSERT_TRUE(demo->start());
        ASSERT_TRUE(tuned());
        // The demo's guest session ends as a user ends it; the start page comes.
        screen()->mainActionSheetButtonPressedType(ACTION_SHEET_SIGN_OUT);
        ASSERT_TRUE(waitUntil([&] { return startPage() != nullptr && startPage()->isVisible(); }));
        // The ended session's late report of its connection raises the reconnection countdown
        // over the start page; the user closes it, and stays signed out.
        if (waitUntil([] { return shownAlert() != nullptr; }, std::chrono::seconds(3))) {
            shownAlert()->clickButtonAtIndex(0);
        }
        ASSERT_TRUE(waitUntil([&] { return startPage() != nullptr && startPage()->isVisible() && shownAlert() == nullptr; }));
    }
    void TearDown() override {
        demo.reset();
        FacebookClient::setPagePresenter({});
        MainViewController::setSettingsMenuMaker(nullptr);
        CAudioEngine::setDevice(nullptr);
        waitUntil([] { return FacebookWebPage::current() == nullptr; });
    }

    MainViewController* screen() const { return demo->delegate()->mainViewController(); }
    StartPageViewController* startPage() const {
        MainNavigationController* navigation = demo->delegate()->navigationController();
        return navigation != nullptr ? navigation->startPage() : nullptr;
    }
    QWidget* root() const { return demo->delegate()->rootViewController(); }
    bool tuned() {
        return waitUntil([&] {
            return screen() != nullptr && screen()->gandryStatus() == StatusTuned;
        }, std::chrono::seconds(60));
    }
    // Tuned as the user, the talk screen settled on its public view with the talk button on.
    bool tunedAs(const QString& name) {
        return tuned() && screen()->gandryUsername() == name && waitUntil([&] {
                   return screen() != nullptr && screen()->pttState() == MainViewController::StatePublic &&
                          screen()->pttPublicState() == MainViewController::PublicIdle &&
                          screen()->talkButton()->isEnabled();
               });
    }

    void signInWithPassword(const QString& name) {
        startPage()->usernameField()->setText(name);
        startPage()->passwordField()->setText(QStringLiteral("s3cret"));
        startPage()->signInButton()->click();
        ASSERT_TRUE(tunedAs(name));
    }

    // Runs the script in the Facebook page on screen and waits for its answer.
    static QVariant inPage(const QString& script) {
        FacebookWebPage* page = FacebookWebPage::current();
        if (page == nullptr) {
            return QVariant();
        }
        QVariant result;
        bool answered = false;
        QPointer<FacebookWebPage> alive(page);
        page->webView()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            answered = true;
        });
        waitUntil([&] { return answered || !alive; });
        return result;
    }
    // The platform's login page is on screen: the user types the test user's name and logs in.
    void logInOnFacebookAs(const QString& name) {
        // A login that failed closes the page: no need to wait any longer then.
        ASSERT_TRUE(waitUntil([] {
            FacebookWebPage* page = FacebookWebPage::current();
            return page == nullptr || (page->isVisible() && page->webView()->url().path() == "/www/dialog/oauth" &&
                                       inPage(QStringLiteral("document.getElementById('user') !== null")).toBool());
        }, std::chrono::seconds(60)));
        ASSERT_NE(FacebookWebPage::current(), nullptr) << "the login page failed";
        inPage(QStringLiteral("document.getElementById('user').value = '%1'; true").arg(name));
        save("social-facebook-login-page");
        inPage(QStringLiteral("document.getElementById('submit').click(); true"));
        ASSERT_TRUE(waitUntil([] { return FacebookWebPage::current() == nullptr; }, std::chrono::seconds(60)))
            << "the login page closes on its redirect";
    }

    // The whole screen as a person would see it, once it has settled: two looks 200 ms apart
    // see the same picture (animations and the page's painting are over).
    static void save(const QString& name) {
        QImage last;
        QImage picture;
        QElapsedTimer since;
        waitUntil([&] {
            if (since.isValid() && since.elapsed() < 200) {
                return false;
            }
            since.start();
            last = picture;
            picture = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return !last.isNull() && last == picture;
        }, std::chrono::seconds(10));
        QDir().mkpath(QStringLiteral(ZELK_SCREENSHOT_DIR));
        EXPECT_TRUE(picture.save(QStringLiteral(ZELK_SCREENSHOT_DIR "/%1.png").arg(name))) << name.toStdString();
    }
    static AlertView* shownAlert() { return shown<AlertView>(); }
    static std::string alertText() {
        AlertView* alert = shownAlert();
        return alert == nullptr ? std::string() : (alert->text() + QStringLiteral(": ") + alert->informativeText()).toStdString();
    }

    TestSupport::CTemporaryFolder home;
    TestSupport::CEnvironmentGuard zelkHome{"ZELK_HOME", home.path()};
    CVirtualAudioDevice device{48000, 480, CVirtualAudioDevice::ModeRealTime};
    FakeDeviceServices deviceServices;
    std::unique_ptr<CZelkDemo> demo;
};

TEST_F(SocialRoads, SignInWithFacebook) {
    startPage()->facebookSignInButton()->click();
    logInOnFacebookAs(QStringLiteral("alice"));
    ASSERT_TRUE(tunedAs(QStringLiteral("alice")));
    EXPECT_EQ(Settings::sharedSettings().signinType(), Settings::SignInTypeFacebook);
    EXPECT_TRUE(screen()->gandryClient()->isFacebookLinked());
    EXPECT_EQ(shownAlert(), nullptr) << alertText();
    save("social-facebook-sign-in");
}

// Bob, signed in with his password, finds his Facebook friends from the friends overview: the
// platform's Facebook signs him in, and the control server matches Alice.
TEST_F(SocialRoads, FindFacebookFriends) {
    signInWithPassword(QStringLiteral("bob"));
    screen()->friendsButtonPressed();
    auto* friends = qobject_cast<ManageFriendsViewController*>(ModalPresentation::presentedViewController(root()));
    ASSERT_NE(friends, nullptr);
    AllFriendsManagerViewController* overview = friends->overview();
    ASSERT_TRUE(waitUntil([&] { return overview->linkToFacebookButton()->isVisible(); }));
    overview->linkToFacebookButton()->click();
    logInOnFacebookAs(QStringLiteral("bob"));
    FriendsFacebookViewController* found = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        found = shown<FriendsFacebookViewController>();
        return found != nullptr && found->friendsTableView()->count() == 1;
    }, std::chrono::seconds(60)));
    const QListWidgetItem* row = found->friendsTableView()->item(0);
    EXPECT_EQ(row->text(), "Alice_Example");
    EXPECT_EQ(row->data(SocialTableCell::NameRole).toString(), "alice");
    EXPECT_TRUE(screen()->gandryClient()->isFacebookLinked());
    EXPECT_EQ(shownAlert(), nullptr) << alertText();
    save("social-facebook-friends");
    found->donePressed();
    EXPECT_TRUE(waitUntil([&] { return !overview->linkToFacebookButton()->isVisible(); }))
        << "the account counts as linked now";
}

// Carol links her account to Facebook from the account settings; after signing out, Facebook
// signs her in.
TEST_F(SocialRoads, LinkAnAccountToFacebookAndSignInWithIt) {
    signInWithPassword(QStringLiteral("carol"));
    screen()->settingsButtonPressed();
    auto* settings = qobject_cast<FlipsideViewController*>(ModalPresentation::presentedViewController(root()));
    ASSERT_NE(settings, nullptr);
    settings->topViewController()->findChild<QPushButton*>(QStringLiteral("myAccountButton"))->click();
    auto* account = qobject_cast<MyAccountSettingsViewController*>(settings->topViewController());
    ASSERT_NE(account, nullptr);
    account->findChild<QPushButton*>(QStringLiteral("useFacebookSignIn"))->click();
    logInOnFacebookAs(QStringLiteral("carol"));
    ASSERT_TRUE(waitUntil([] { return shownAlert() != nullptr; }, std::chrono::seconds(60)));
    EXPECT_EQ(shownAlert()->text(), StringTable::text(QStringLiteral("MyAccountSettingsViewController"),
                                                      QStringLiteral("ALERT_FACEBOOK_SWITCH_SUCCESS_TITLE")));
    EXPECT_TRUE(screen()->gandryClient()->isFacebookLinked());
    save("social-link-facebook");
    shownAlert()->clickButtonAtIndex(0);
    settings->donePressed();

    // Signed out (the Facebook session stays), then in again with Facebook.
    screen()->mainActionSheetButtonPressedType(ACTION_SHEET_SIGN_OUT);
    ASSERT_TRUE(waitUntil([&] { return startPage() != nullptr && startPage()->isVisible(); }));
    startPage()->usernameField()->clear();
    startPage()->facebookSignInButton()->click();
    logInOnFacebookAs(QStringLiteral("carol"));
    ASSERT_TRUE(tunedAs(QStringLiteral("carol")));
    EXPECT_EQ(Settings::sharedSettings().signinType(), Settings::SignInTypeFacebook);
    save("social-link-facebook-signed-in");
}

// From the talk screen's menu: tell a friend on Twitter, signing in with a platform account
// and following the app's account, then posting; the platform records and logs the post.
TEST_F(SocialRoads, SignInToTwitterAndPost) {
    signInWithPassword(QStringLiteral("alice"));
    screen()->frequencyTouchGestureMade();
    MainActionSheetsController* sheets = screen()->actionSheetsController();
    ASSERT_NE(sheets, nullptr);
    const auto& entries = sheets->currentButtons();
    const auto tell = std::find(entries.begin(), entries.end(), ACTION_SHEET_TELL_FRIEND);
    ASSERT_NE(tell, entries.end());
    sheets->shownSheet()->clickButtonAtIndex(static_cast<int>(tell - entries.begin()));
    ActionSheet* menu = TellAFriend::get()->menuSheet();
    ASSERT_NE(menu, nullptr);
    // Twitter: the entry before the cancel button.
    menu->clickButtonAtIndex(menu->numberOfButtons() - 2);
    auto* signIn = qobject_cast<TwitterSignInViewController*>(ModalPresentation::presentedViewController(root()));
    ASSERT_NE(signIn, nullptr);
    signIn->usernameField()->setText(QStringLiteral("alice"));
    signIn->passwordField()->setText(QStringLiteral("s3cret"));
    signIn->followSwitch()->setChecked(true);
    signIn->savePresed();
    TwitterMessageViewController* compose = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        compose = qobject_cast<TwitterMessageViewController*>(ModalPresentation::presentedViewController(root()));
        return compose != nullptr && compose->isVisible();
    }, std::chrono::seconds(60)));
    EXPECT_EQ(Settings::sharedSettings().twitterUsername(), "alice");
    const QString text = compose->messageTextView()->toPlainText();
    EXPECT_FALSE(text.isEmpty());
    save("social-twitter-compose");
    compose->tweetPressed();
    ASSERT_TRUE(waitUntil([&] { return !demo->socialServices().twitter().posts().empty(); }, std::chrono::seconds(60)));
    const auto post = demo->socialServices().twitter().posts().front();
    EXPECT_EQ(post.user, "alice");
    EXPECT_EQ(QString::fromStdString(post.text), text + TwitterMessageViewController::hashtagSuffix);
    ASSERT_EQ(demo->socialServices().twitter().follows().size(), 1u);
    EXPECT_EQ(demo->socialServices().twitter().badSignatures(), 0);
    EXPECT_TRUE(waitUntil([&] { return ModalPresentation::presentedViewController(root()) == nullptr; }))
        << "the compose screen closes after the post";
    EXPECT_EQ(shownAlert(), nullptr) << alertText();
    save("social-twitter-posted");
}

} // namespace
