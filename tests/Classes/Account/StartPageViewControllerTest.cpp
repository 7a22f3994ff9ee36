// The start page and the guest terms page on their own (no app delegate, so a sign-in stops
// once the credentials are stored): the refusals of the sign-in, what loading shows, the
// return key, the Facebook answers, the tutorial, the outside pages and the guest page's parts.

#include "Classes/Account/GuestSignInViewController.h"
#include "Classes/Account/StartPageViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Support/TipsViewController.h"

#include "tests/Classes/support/FakeDeviceServices.h"
#include "tests/Classes/support/FakeFacebook.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/support/QtTestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextBrowser>

#include <gtest/gtest.h>

namespace {

const QString table = QStringLiteral("StartPageViewController");

QString text(const QString& key) { return StringTable::text(table, key); }

// What the sign-in leaves in the store.
struct Stored {
    QString type;
    QString username;
    QString password;
    bool operator==(const Stored& other) const {
        return type == other.type && username == other.username && password == other.password;
    }
};

void PrintTo(const Stored& stored, std::ostream* out) {
    *out << '{' << stored.type.toStdString() << ", \"" << stored.username.toStdString() << "\", \""
         << stored.password.toStdString() << "\"}";
}

Stored stored() {
    Settings& settings = Settings::sharedSettings();
    return Stored{settings.signinType(), settings.username(), settings.password()};
}

void store(const Stored& values) {
    Settings& settings = Settings::sharedSettings();
    settings.setSigninType(values.type);
    settings.setUsername(values.username);
    settings.setPassword(values.password);
}

class StartPageViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::sharedSettings().setShowTipsOnStartup(false);
        Settings::sharedSettings().autoPilot().clear();
        store({Settings::SignInTypeFacebook, QStringLiteral("before"), QStringLiteral("kept")});
    }

    // The start page as the root of a navigation on screen.
    StartPageViewController* showStartPage() {
        auto* page = new StartPageViewController;
        navigation = std::make_unique<NavigationController>(page);
        navigation->resize(320, 480);
        navigation->show();
        return page;
    }

    FakeDeviceServices device;
    std::unique_ptr<NavigationController> navigation;
};

TEST_F(StartPageViewControllerTest, TheTitleAndTheBarButtonAreThePagesOwn) {
    StartPageViewController* page = showStartPage();
    EXPECT_EQ(navigation->titleLabel()->text(), "Zelk");
    ASSERT_NE(page->signUpBarButton(), nullptr);
    EXPECT_EQ(page->signUpBarButton()->text(), text("SIGN_UP_BUTTON_LABEL"));
    EXPECT_EQ(NavigationItem::of(page)->rightBarButton(), page->signUpBarButton());
}

TEST_F(StartPageViewControllerTest, AnEmptyFieldIsRefusedWithItsAlertAndNothingIsStored) {
    const struct {
        const char* name;
        const char* username;
        const char* password;
        const char* refusal;
    } cases[] = {
        {"both empty: the user name is tested first", "", "", "ERROR_USERNAME_INVALID"},
        {"empty user name", "", "pw", "ERROR_USERNAME_INVALID"},
        {"empty password", "carol", "", "ERROR_PASSWORD_INVALID"},
        {"blanks are a user name", "   ", "pw", nullptr},
        {"both filled", "carol", "pw", nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SetUp();
        StartPageViewController* page = showStartPage();
        page->usernameField()->setText(row.username);
        page->passwordField()->setText(row.password);
        page->signInButton()->click();
        AlertView* alert = page->signInFailedAlert();
        if (row.refusal == nullptr) {
            EXPECT_EQ(alert, nullptr);
            EXPECT_EQ(stored(), (Stored{Settings::SignInTypeZelk, row.username, row.password}));
            EXPECT_TRUE(page->isSigningIn());
            continue;
        }
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), text("ALERT_SIGNIN_FAILED_TITLE"));
        EXPECT_EQ(alert->informativeText(), text(row.refusal));
        ASSERT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), text("ALERT_SIGNIN_FAILED_BUTTON_DISMISS"));
        EXPECT_EQ(stored(), (Stored{Settings::SignInTypeFacebook, "before", "kept"}));
        EXPECT_FALSE(page->isSigningIn());
        page->passwordField()->setFocus();
        alert->clickButtonAtIndex(0);
        EXPECT_EQ(page->focusWidget(), page->usernameField()) << "the user name takes the keyboard back";
    }
}

TEST_F(StartPageViewControllerTest, LoadingShowsTheStoredCredentialsButNoPasswordWithoutAUserName) {
    const struct {
        const char* username;
        const char* password;
        const char* shownPassword;
    } cases[] = {
        {"carol", "pw", "pw"},
        {"", "pw", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.username);
        store({Settings::SignInTypeZelk, row.username, row.password});
        StartPageViewController* page = showStartPage();
        EXPECT_EQ(page->usernameField()->text(), row.username);
        EXPECT_EQ(page->passwordField()->text(), row.shownPassword);
        EXPECT_EQ(page->focusWidget(), page->usernameField());
        EXPECT_EQ(Settings::sharedSettings().password(), row.password) << "the store keeps it";
    }
}

TEST_F(StartPageViewControllerTest, ReturnMovesFromTheUserNameToThePasswordAndThereSignsIn) {
    StartPageViewController* page = showStartPage();
    page->usernameField()->setText("carol");
    page->passwordField()->clear();
    QTest::keyClick(page->usernameField(), Qt::Key_Return);
    EXPECT_EQ(page->focusWidget(), page->passwordField());
    EXPECT_EQ(page->signInFailedAlert(), nullptr);
    QTest::keyClick(page->passwordField(), Qt::Key_Return);
    ASSERT_NE(page->signInFailedAlert(), nullptr);
    EXPECT_EQ(page->signInFailedAlert()->informativeText(), text("ERROR_PASSWORD_INVALID"));
}

TEST_F(StartPageViewControllerTest, FacebookAsksForOfflineAccessAndARefusalChangesNothing) {
    FakeFacebookPages pages;
    Settings::sharedSettings().setFacebookAppID("4242");
    FacebookWrapperTestAccess::fresh();
    StartPageViewController* page = showStartPage();
    page->passwordField()->setFocus();
    page->facebookSignInButton()->click();
    EXPECT_EQ(FacebookWrapper::sharedWrapper()->delegate(), page);
    ASSERT_EQ(pages.opened.size(), 1);
    EXPECT_TRUE(pages.opened.first().query().contains("scope=offline_access"));
    pages.closeByUser();
    EXPECT_EQ(page->focusWidget(), page->usernameField());
    EXPECT_EQ(stored(), (Stored{Settings::SignInTypeFacebook, "before", "kept"}));
    EXPECT_TRUE(Settings::sharedSettings().facebookAccessToken().isNull());
    EXPECT_FALSE(page->isSigningIn());
}

TEST_F(StartPageViewControllerTest, TheTutorialShowsTheTipsAndComesBackWithoutSigningIn) {
    StartPageViewController* page = showStartPage();
    page->tutorialButton()->click();
    auto* tips = qobject_cast<TipsViewController*>(navigation->topViewController());
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->delegate(), page);
    for (int pressed = 0; pressed < tips->tips().size(); ++pressed) {
        tips->nextPressed();
    }
    EXPECT_EQ(navigation->topViewController(), page);
    EXPECT_EQ(navigation->viewControllers().size(), 1);
    EXPECT_FALSE(page->isSigningIn());
    EXPECT_EQ(stored(), (Stored{Settings::SignInTypeFacebook, "before", "kept"}));
}

TEST_F(StartPageViewControllerTest, TheMakersPagesOpenInTheBrowser) {
    Settings::sharedSettings().setShortWebSite("https://short.example");
    Settings::sharedSettings().setWebSite("https://www.example");
    StartPageViewController* page = showStartPage();
    page->privacyButton()->click();
    page->termsButton()->click();
    page->guestButton()->click();
    auto* guest = qobject_cast<GuestSignInViewController*>(navigation->topViewController());
    ASSERT_NE(guest, nullptr);
    guest->termsButton()->click();
    EXPECT_EQ(device.opened, (QStringList{"https://short.example/privacy", "https://short.example/terms",
                                          "https://www.example/zelk/guestterms"}));
}

TEST_F(StartPageViewControllerTest, TheGuestPageFlashesItsScrollBarAndDeclineGoesBack) {
    ManualTimerService clock;
    StartPageViewController* page = showStartPage();
    page->guestButton()->click();
    auto* guest = qobject_cast<GuestSignInViewController*>(navigation->topViewController());
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(navigation->titleLabel()->text(), StringTable::text("GuestSignInViewController", "NAVBAR_TITLE"));
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_EQ(guest->termsText()->font().pointSize(), 11);
    EXPECT_TRUE(guest->isFlashTimerActive());
    // Every 5 seconds from the load, the scroll bar shows for a second.
    const struct {
        int advance;
        Qt::ScrollBarPolicy policy;
    } steps[] = {{0, Qt::ScrollBarAlwaysOff}, {4999, Qt::ScrollBarAlwaysOff}, {1, Qt::ScrollBarAsNeeded},
                 {1000, Qt::ScrollBarAlwaysOff}, {4000, Qt::ScrollBarAsNeeded}, {1000, Qt::ScrollBarAlwaysOff}};
    for (const auto& step : steps) {
        clock.advance(step.advance);
        EXPECT_EQ(guest->termsText()->verticalScrollBarPolicy(), step.policy);
    }
    QPointer<GuestSignInViewController> alive(guest);
    guest->declineButton()->click();
    EXPECT_EQ(navigation->topViewController(), page);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    clock.advance(10000); // the gone page's timer is gone with it
    EXPECT_EQ(stored(), (Stored{Settings::SignInTypeFacebook, "before", "kept"}));
}

} // namespace
