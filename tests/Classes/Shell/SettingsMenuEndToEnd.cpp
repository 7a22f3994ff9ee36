// The talk screen's settings and message-waiting buttons with the whole app on the loopback
// platform: who sees the channel-settings row, the screen each row of the settings menu opens,
// the modal parent every pushed screen gets, the loss of the connection closing the whole
// settings navigation, and the message log opened on its own from the message-waiting button.

#include "Classes/Channel/MyMessagesViewController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/FlipsideStartViewController.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Social/AllFriendsManagerViewController.h"
#include "Classes/Social/ManageFriendsViewController.h"
#include "Classes/Social/RemoveIgnoresViewController.h"
#include "Classes/Social/SocialTableCell.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"
#include "Classes/WebPage/WebViewController.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tests/support/CFakeWebApi.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int frequency = 100;

class SettingsMenuEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The help page loads from the fake, never from the maker's site.
        web.answer("/zelk_app/inapp_start.php", {200, "<html><body>help</body></html>", "text/html"});
        Settings::sharedSettings().setWebAPIBase(QString::fromStdString(web.baseUrl()));
        Settings::sharedSettings().setWebAPICAFile(QString::fromStdString(web.caFile()));
        MainViewController::setSettingsMenuMaker([] { return new FlipsideStartViewController; });
    }
    void TearDown() override { MainViewController::setSettingsMenuMaker(nullptr); }

    QWidget* root() const { return static_cast<QWidget*>(fixture->delegate->rootViewController()); }

    // Signs alice in with the given standing on the frequency (0: none).
    bool signInWithAdminStatus(int adminStatus) {
        fixture = std::make_unique<TalkScreenFixture>();
        if (adminStatus > 0) {
            fixture->platform.seedAdmin(frequency, "alice", adminStatus);
        }
        return fixture->signIn(QStringLiteral("alice"));
    }

    // Taps the talk screen's settings button; the settings navigation it presents.
    FlipsideViewController* openSettings() {
        fixture->screen()->findChild<QPushButton*>(QStringLiteral("settingsButton"))->click();
        return qobject_cast<FlipsideViewController*>(ModalPresentation::presentedViewController(root()));
    }

    static FlipsideStartViewController* menuOf(FlipsideViewController* navigation) {
        return navigation ? qobject_cast<FlipsideStartViewController*>(navigation->viewControllers().value(0))
                          : nullptr;
    }

    TestSupport::CFakeWebApi web;
    std::unique_ptr<TalkScreenFixture> fixture;
};

TEST_F(SettingsMenuEndToEnd, ChannelSettingsRowOnlyForTheOwnerAndAbove) {
    const struct Case {
        int adminStatus;
        bool rowShown;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adminStatus);
        ASSERT_TRUE(signInWithAdminStatus(c.adminStatus));
        FlipsideStartViewController* menu = menuOf(openSettings());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->channelSettingsButton()->isVisibleTo(menu), c.rowShown);
        EXPECT_EQ(menu->signedInAsLabel()->text(), "Signed in as alice");
        EXPECT_FALSE(menu->debugSwitch()->isVisibleTo(menu));
        EXPECT_FALSE(menu->debugLabel()->isVisibleTo(menu));
        fixture.reset();
    }
}

TEST_F(SettingsMenuEndToEnd, EveryRowPushesItsScreenWithTheTalkScreensPresenterAsModalParent) {
    ASSERT_TRUE(signInWithAdminStatus(3));
    FlipsideViewController* navigation = openSettings();
    FlipsideStartViewController* menu = menuOf(navigation);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->modalParentViewController(), root());
    const struct Row {
        const char* button;
        const char* screen;
    } rows[] = {
        {"myAccountButton", "MyAccountSettingsViewController"},
        {"myPreferencesButton", "MyPreferencesViewController"},
        {"helpButton", "WebViewController"},
        {"channelSettingsButton", "ChannelSettingsViewController"},
        {"myMessagesButton", "MyMessagesViewController"},
        {"myFriendsButton", "AllFriendsManagerViewController"},
        {"myKeysButton", "MyFrequencyKeysViewController"},
        {"supportButton", "SupportViewController"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        menu->findChild<QPushButton*>(row.button)->click();
        QWidget* shown = navigation->topViewController();
        ASSERT_NE(shown, menu);
        EXPECT_STREQ(shown->metaObject()->className(), row.screen);
        EXPECT_EQ(navigation->currentViewController(), shown);
        if (auto* dismissable = qobject_cast<DismissableNavigationViewController*>(shown)) {
            EXPECT_EQ(dismissable->modalParentViewController(), root());
        }
        if (auto* page = qobject_cast<WebViewController*>(shown)) {
            EXPECT_EQ(page->windowTitle(), "Help");
            EXPECT_EQ(page->source(), "settings");
            EXPECT_EQ(page->destination(), "help");
            EXPECT_FALSE(page->authParams());
        }
        if (auto* friends = qobject_cast<AllFriendsManagerViewController*>(shown)) {
            EXPECT_EQ(friends->friendsController(), fixture->screen()->friendsController());
            EXPECT_EQ(friends->currentUsername(), "alice");
        }
        if (auto* messages = qobject_cast<MyMessagesViewController*>(shown)) {
            EXPECT_FALSE(messages->standalone());
        }
        navigation->popViewController(false);
        ASSERT_EQ(navigation->topViewController(), menu);
    }
}

TEST_F(SettingsMenuEndToEnd, LostConnectionClosesTheWholeSettingsNavigation) {
    ASSERT_TRUE(signInWithAdminStatus(3));
    QPointer<FlipsideViewController> navigation = openSettings();
    ASSERT_TRUE(navigation);
    menuOf(navigation)->myKeysPressed();
    menuOf(navigation)->channelSettingsPressed();
    ASSERT_EQ(navigation->viewControllers().size(), 3);
    QPointer<QWidget> pushed = navigation->topViewController();
    ASSERT_TRUE(fixture->loseConnection());
    EXPECT_EQ(ModalPresentation::presentedViewController(root()), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(navigation.isNull());
    EXPECT_TRUE(pushed.isNull());
}

// On each road into the friends overview (the talk screen's friends button, the settings menu,
// a friend request in the message log) its last row lists the ignores the talk screen keeps.
TEST_F(SettingsMenuEndToEnd, TheIgnoreListRowShowsTheIgnoresOnEveryRoadIntoTheFriends) {
    fixture = std::make_unique<TalkScreenFixture>();
    Settings::sharedSettings().setIgnoreList({QStringLiteral("bob"), QStringLiteral("dave")});
    ASSERT_TRUE(fixture->signIn(QStringLiteral("alice")));
    MainViewController* talk = fixture->screen();
    fixture->platform.addMessageLogEntry("alice", 3, R"({"BODY":"MESSAGE_LOG_FRIEND_REQUEST","ARGS":["bob"]})");
    struct Road {
        const char* name;
        std::function<AllFriendsManagerViewController*()> open;
    };
    const Road roads[] = {
        {"friends button",
         [&]() -> AllFriendsManagerViewController* {
             talk->friendsButtonPressed();
             auto* container = qobject_cast<ManageFriendsViewController*>(ModalPresentation::presentedViewController(root()));
             return container ? container->overview() : nullptr;
         }},
        {"settings menu",
         [&]() -> AllFriendsManagerViewController* {
             FlipsideViewController* navigation = openSettings();
             menuOf(navigation)->myFriendsPressed();
             return qobject_cast<AllFriendsManagerViewController*>(navigation->topViewController());
         }},
        {"message log",
         [&]() -> AllFriendsManagerViewController* {
             FlipsideViewController* navigation = openSettings();
             menuOf(navigation)->myMessagesPressed();
             auto* log = qobject_cast<MyMessagesViewController*>(navigation->topViewController());
             if (!log || !fixture->waitUntil([&] { return log->myMessages().size() == 1; })) {
                 return nullptr;
             }
             log->friendsAccessoryButtonPressed();
             return qobject_cast<AllFriendsManagerViewController*>(navigation->topViewController());
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        AllFriendsManagerViewController* overview = road.open();
        ASSERT_NE(overview, nullptr);
        EXPECT_EQ(overview->ignoresDelegate(), static_cast<RemoveIgnoresViewControllerDelegate*>(talk));
        overview->selectRow(AllFriendsManagerViewController::RowIgnoreList);
        NavigationController* navigation = NavigationController::of(overview);
        ASSERT_NE(navigation, nullptr);
        auto* ignores = qobject_cast<RemoveIgnoresViewController*>(navigation->topViewController());
        ASSERT_NE(ignores, nullptr);
        ASSERT_TRUE(fixture->waitUntil([&] { return ignores->ignoresTable()->count() == 2; }));
        EXPECT_EQ(SocialTableCell::rowNames(ignores->ignoresTable()), (QStringList{"bob", "dave"}));
        EXPECT_TRUE(ignores->emptyTextView()->isHidden()) << "not the empty view";
        ModalPresentation::dismiss(ModalPresentation::presentedViewController(root()), false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SettingsMenuEndToEnd, MessageWaitingButtonOpensTheMessageLogOnItsOwn) {
    ASSERT_TRUE(signInWithAdminStatus(0));
    QPushButton* mwi = fixture->screen()->messageWaitingButton();
    fixture->platform.addMessageLogEntry("alice", 3, R"({"BODY":"MESSAGE_LOG_FRIEND_REQUEST","ARGS":["bob"]})");
    ASSERT_TRUE(fixture->waitUntil([&] { return mwi->isVisibleTo(fixture->screen()); }));
    mwi->click();
    auto* navigation = qobject_cast<NavigationController*>(ModalPresentation::presentedViewController(root()));
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(qobject_cast<FlipsideViewController*>(navigation), nullptr);
    auto* messages = qobject_cast<MyMessagesViewController*>(navigation->topViewController());
    ASSERT_NE(messages, nullptr);
    EXPECT_TRUE(messages->standalone());
    // The first page seen, the button goes.
    ASSERT_TRUE(fixture->waitUntil([&] { return messages->myMessages().size() == 1; }));
    EXPECT_FALSE(mwi->isVisibleTo(fixture->screen()));
    QPointer<NavigationController> shown = navigation;
    messages->donePressed();
    EXPECT_EQ(ModalPresentation::presentedViewController(root()), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
}

} // namespace
