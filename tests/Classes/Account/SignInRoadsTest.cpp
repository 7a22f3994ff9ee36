// The sign-in roads of the start page through the whole app against the loopback platform:
// account, Facebook (its login page played by the test) and guest reach the talk screen tuned,
// with the tips shown on the way when they are on; what each road leaves in the settings store;
// the launch with a stored Facebook sign-in, its sign-out, and the start page's autopilot.

#include "Classes/Account/GuestSignInViewController.h"
#include "Classes/Account/StartPageViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Support/TipsViewController.h"
#include "Classes/Talk/MainViewController.h"

#include "tests/Classes/support/FakeFacebook.h"
#include "tests/Classes/support/TalkScreenFixture.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

// Token that platformOptions links to alice, so anything registering with it signs in as alice.
const QString aliceToken = QStringLiteral("alice-facebook-token");
// The redirect that ends Facebook's login: the fb4242 scheme matches the app ID set in
// SignInRoads, and the fragment carries alice's token and an expires_in of 3600 seconds.
const QString redirect = QStringLiteral("fb4242://authorize#access_token=alice-facebook-token&expires_in=3600");

TestPlatform::CPlatformOptions platformOptions() {
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    options.accounts.linkFacebook("alice", aliceToken.toStdString());
    return options;
}

// The app on the platform with Facebook's pages played by the test.
class SignInRoads {
public:
    // Settings are shared across tests, so each run sets the app ID to match the redirect, clears
    // leftover autopilot keys and resets the Facebook wrapper before the app launches.
    SignInRoads() {
        Settings& settings = Settings::sharedSettings();
        settings.setFacebookAppID(QStringLiteral("4242"));
        settings.autoPilot().clear();
        FacebookWrapperTestAccess::fresh();
    }
    // Unhooks the shared wrapper's delegate, so it does not point at objects this test has
    // destroyed.
    ~SignInRoads() { FacebookWrapper::sharedWrapper()->setDelegate(nullptr); }

    // Launches without credentials and answers the start page.
    StartPageViewController* launchToStartPage() {
        // Returns null when the launch fails or no navigation controller exists, as happens when a
        // stored sign-in skips the sign-in screens.
        if (!fixture.launch()) {
            return nullptr;
        }
        MainNavigationController* navigation = fixture.delegate->navigationController();
        return navigation != nullptr ? navigation->startPage() : nullptr;
    }

    // Presses "next" on the tips until they end.
    static void endTips(TipsViewController* tips) {
        // One press of next per tip, so the last press ends them.
        const int pages = static_cast<int>(tips->tips().size());
        for (int page = 0; page < pages; ++page) {
            tips->nextPressed();
        }
    }

    // Declared before fixture, so the page player is built before the app launches and destroyed
    // after it.
    FakeFacebookPages pages;
    TalkScreenFixture fixture{platformOptions()};
};

// Six rows: every road, once with the tips off and once with them on.
TEST(SignInRoadsTest, EveryRoadReachesTheTalkScreenTunedAndLeavesItsSettings) {
    enum class Road { Account, Facebook, Guest };
    const struct {
        const char* name;
        Road road;
        bool tips;
    } cases[] = {
        {"account", Road::Account, false}, {"Facebook", Road::Facebook, false}, {"guest", Road::Guest, false},
        {"account, tips", Road::Account, true}, {"Facebook, tips", Road::Facebook, true}, {"guest, tips", Road::Guest, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh SignInRoads per row, so every row launches its own app against its own platform.
        SignInRoads roads;
        Settings& settings = Settings::sharedSettings();
        // No credentials to launch with; a password and a frequency that only some roads change.
        roads.fixture.seedAccount(QString(""), QStringLiteral("old-password"));
        settings.setChannel(250);
        settings.setShowTipsOnStartup(row.tips);
        StartPageViewController* page = roads.launchToStartPage();
        ASSERT_NE(page, nullptr);
        MainNavigationController* navigation = roads.fixture.delegate->navigationController();

        switch (row.road) {
        case Road::Account:
            page->usernameField()->setText("alice");
            page->passwordField()->setText("secret");
            page->signInButton()->click();
            break;
        case Road::Facebook:
            // The field is emptied so the Facebook road is checked to leave username empty.
            page->usernameField()->clear();
            page->facebookSignInButton()->click();
            // Plays Facebook's login page ending by navigating to the redirect with alice's token.
            ASSERT_FALSE(roads.pages.navigate(QUrl(redirect)));
            break;
        case Road::Guest: {
            page->guestButton()->click();
            auto* guest = qobject_cast<GuestSignInViewController*>(navigation->topViewController());
            ASSERT_NE(guest, nullptr);
            guest->acceptButton()->click();
            break;
        }
        }

        if (row.tips) {
            // Account and Facebook present the tips over the app; the guest page pushes them.
            QWidget* shown = row.road == Road::Guest
                                 ? navigation->topViewController()
                                 : roads.fixture.delegate->rootViewController()->presentedViewController();
            auto* tips = qobject_cast<TipsViewController*>(shown);
            ASSERT_NE(tips, nullptr);
            // The talk screen is not made until the tips have ended.
            EXPECT_EQ(roads.fixture.screen(), nullptr) << "the talk screen waits for the tips";
            SignInRoads::endTips(tips);
        }
        ASSERT_TRUE(roads.fixture.waitUntilTuned());
        EXPECT_EQ(roads.fixture.delegate->rootViewController()->presentedViewController(), nullptr);
        MainViewController* screen = roads.fixture.screen();
        switch (row.road) {
        case Road::Account:
            EXPECT_EQ(settings.signinType(), Settings::SignInTypeZelk);
            EXPECT_EQ(settings.username(), "alice");
            EXPECT_EQ(settings.password(), "secret");
            // The account road keeps the channel of 250, while the guest road ends on 100.
            EXPECT_EQ(settings.channel(), 250);
            EXPECT_EQ(screen->gandryUsername(), "alice");
            break;
        case Road::Facebook:
            EXPECT_EQ(settings.signinType(), Settings::SignInTypeFacebook);
            EXPECT_EQ(settings.username(), "");
            // The Facebook road keeps the old password and stores the token with an expiry in the
            // future, from expires_in.
            EXPECT_EQ(settings.password(), "old-password");
            EXPECT_EQ(settings.facebookAccessToken(), aliceToken);
            EXPECT_GT(settings.facebookAccessTokenExpiryDate(), QDateTime::currentDateTimeUtc());
            EXPECT_EQ(screen->gandryUsername(), "alice") << "registered with the Facebook token";
            break;
        case Road::Guest:
            EXPECT_EQ(settings.signinType(), Settings::SignInTypeZelk);
            EXPECT_EQ(settings.username(), "");
            EXPECT_EQ(settings.password(), "");
            EXPECT_EQ(settings.channel(), 100);
            EXPECT_TRUE(screen->isAnonymous());
            break;
        }
    }
    Settings::sharedSettings().setShowTipsOnStartup(false);
}

TEST(SignInRoadsTest, AGuestAfterAFacebookSessionSignsInAsAGuest) {
    SignInRoads roads;
    Settings& settings = Settings::sharedSettings();
    // An earlier Facebook sign-in whose session is no longer whole: the launch shows the start page.
    settings.setSigninType(Settings::SignInTypeFacebook);
    settings.setUsername(QStringLiteral("alice"));
    // An invalid expiry date makes the stored session incomplete, so the launch stops at the start
    // page.
    FacebookWrapperTestAccess::relaunchWithSession(aliceToken, QDateTime());
    StartPageViewController* page = roads.launchToStartPage();
    ASSERT_NE(page, nullptr);
    page->guestButton()->click();
    auto* guest = qobject_cast<GuestSignInViewController*>(roads.fixture.delegate->navigationController()->topViewController());
    ASSERT_NE(guest, nullptr);
    guest->acceptButton()->click();
    ASSERT_TRUE(roads.fixture.waitUntilTuned());
    // The guest road replaces the stored Facebook sign-in type.
    EXPECT_EQ(settings.signinType(), Settings::SignInTypeZelk);
    EXPECT_TRUE(roads.fixture.screen()->isAnonymous());
}

TEST(SignInRoadsTest, ALaunchWithAValidFacebookSignInRegistersWithItsToken) {
    SignInRoads roads;
    Settings& settings = Settings::sharedSettings();
    settings.setSigninType(Settings::SignInTypeFacebook);
    settings.setUsername(QString(""));
    // A whole session with alice's token, so the launch goes straight to the talk screen.
    FacebookWrapperTestAccess::relaunchWithSession(aliceToken);
    ASSERT_TRUE(roads.fixture.launch());
    EXPECT_EQ(roads.fixture.delegate->navigationController(), nullptr) << "no sign-in screens";
    ASSERT_TRUE(roads.fixture.waitUntilTuned());
    EXPECT_EQ(roads.fixture.screen()->gandryUsername(), "alice");
    // No Facebook page was opened on the way.
    EXPECT_TRUE(roads.pages.opened.isEmpty());
}

TEST(SignInRoadsTest, ASignOutAfterAFacebookSignInLogsOutOfFacebook) {
    SignInRoads roads;
    Settings& settings = Settings::sharedSettings();
    // A token the platform does not know: the refusal signs out.
    settings.setSigninType(Settings::SignInTypeFacebook);
    FacebookWrapperTestAccess::relaunchWithSession(QStringLiteral("stale-token"));
    ASSERT_TRUE(roads.fixture.launch());
    // Waits for the talk screen and its alert, which come after the platform refuses the token.
    ASSERT_TRUE(roads.fixture.waitUntil([&] {
        return roads.fixture.screen() != nullptr && roads.fixture.screen()->shownAlert() != nullptr;
    }));
    EXPECT_TRUE(roads.fixture.screen()->manualSignout());
    // Answering the alert signs out: the app goes back to the sign-in screens and the token, its
    // expiry and the Facebook session are all cleared.
    roads.fixture.screen()->shownAlert()->clickButtonAtIndex(0);
    ASSERT_TRUE(roads.fixture.waitUntil([&] { return roads.fixture.delegate->navigationController() != nullptr; }));
    EXPECT_TRUE(settings.facebookAccessToken().isNull());
    EXPECT_FALSE(settings.facebookAccessTokenExpiryDate().isValid());
    EXPECT_FALSE(FacebookWrapper::sharedWrapper()->isSessionValid());
}

TEST(SignInRoadsTest, TheStartPageSignsInWhenAPageLeftTheAutopilotKey) {
    SignInRoads roads;
    roads.fixture.seedAccount(QString(""), QString(""));
    StartPageViewController* page = roads.launchToStartPage();
    ASSERT_NE(page, nullptr);
    MainNavigationController* navigation = roads.fixture.delegate->navigationController();
    page->guestButton()->click();
    // The guest page now covers the start page, so popping back to it is what makes the start page
    // look at the autopilot.
    ASSERT_NE(navigation->topViewController(), page);
    // What the end of a Facebook sign-up leaves before it goes back to the start page.
    Settings& settings = Settings::sharedSettings();
    settings.setSigninType(Settings::SignInTypeFacebook);
    settings.setFacebookAccessToken(aliceToken);
    settings.setFacebookAccessTokenExpiryDate(QDateTime::currentDateTimeUtc().addDays(1));
    // The key carries an empty value; its presence alone makes the start page sign in when it
    // shows again.
    settings.autoPilot().insert(kAutoPilotSignIn, QString());
    navigation->popToRootViewController(true);
    // The start page removes the key as it acts on it.
    EXPECT_FALSE(settings.autoPilot().contains(kAutoPilotSignIn));
    EXPECT_TRUE(page->isSigningIn());
    ASSERT_TRUE(roads.fixture.waitUntilTuned());
    EXPECT_EQ(roads.fixture.screen()->gandryUsername(), "alice");
    // The sign-in ran with what the other page stored, and changed none of it.
    EXPECT_EQ(settings.signinType(), Settings::SignInTypeFacebook);
    EXPECT_EQ(settings.username(), "");
    EXPECT_EQ(settings.password(), "");
}

} // namespace
