// The friends overview, the friends manager with its toolbar and the user search with matches in
// a real window under Xvfb, against the real client on the loopback platform: saves
// friends-overview.png, friends-manager.png and user-search.png under <build>/screenshots/ for a
// person to look at.

#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Social/AllFriendsManagerViewController.h"
#include "Classes/Social/FriendsLookupViewController.h"
#include "Classes/Social/FriendsManagerViewController.h"
#include "Classes/Social/ManageFriendsViewController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/UsersViewController.h"
#include "tests/Classes/support/StandInTalkScreen.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

#include <set>

namespace {

using TestSupport::waitUntil;

QImage grab(QWidget& window, const char* name) {
    // Let the X server draw the frame.
    waitUntil([] { return false; }, std::chrono::milliseconds(400));
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QDir().mkpath(QStringLiteral(ZELK_SCREENSHOT_DIR));
    shot.save(QStringLiteral(ZELK_SCREENSHOT_DIR "/") + QLatin1String(name));
    return shot;
}

// How many different colours the region holds: a drawn screen has many, a blank one few.
int colours(const QImage& image, const QRect& region) {
    std::set<QRgb> seen;
    for (int y = region.top(); y <= region.bottom(); y += 2) {
        for (int x = region.left(); x <= region.right(); x += 2) {
            seen.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(seen.size());
}

TEST(SocialScreenshots, OverviewManagerAndSearchInARealWindow) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    TestPlatform::CPlatformOptions options = ClientTests::CClientFixture::quietOptions();
    options.accounts.addAccount("me", "pw-me");
    for (const char* name : {"annabel", "annika", "anton", "bob", "cat", "dan"}) {
        options.accounts.addAccount(name, std::string("pw-") + name);
    }
    ClientTests::CClientFixture fixture(options);
    for (const char* name : {"annabel", "bob", "cat"}) {
        fixture.platform.setFriendStatus("me", name, FRIEND_ACCEPTED);
        fixture.platform.setFriendStatus(name, "me", FRIEND_ACCEPTED);
    }
    fixture.platform.setFriendStatus("me", "dan", FRIEND_PENDING);
    fixture.platform.setFriendStatus("dan", "me", FRIEND_REQUESTED);
    ASSERT_TRUE(fixture.connect());
    const size_t from = fixture.log.statusCount();
    ASSERT_EQ(fixture.client->registerAccount("me", "pw-me", "com.orvane.zelk", "", "udid2-me", "CET", "en_GB", "en", 3600),
              1);
    ASSERT_TRUE(fixture.log.waitForStatus(StatusRegistered, from));
    Settings::sharedSettings().setFriendsLastFriendsCount(1);
    Settings::sharedSettings().setFriendsLastPendingCount(0);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Zelk"));
    window.setFixedSize(320, 480);
    QPalette black = window.palette();
    black.setColor(QPalette::Window, Qt::black);
    window.setPalette(black);
    window.setAutoFillBackground(true);
    ParticipantsArray listed;
    auto* hidden = new UsersViewController(300, 10, {{150, Qt::AlignLeft}, {60, Qt::AlignLeft}, {20, Qt::AlignLeft}},
                                           480, &window);
    hidden->hide();
    FriendsController model(fixture.client.get(), hidden, &listed);
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.friendsArray().count() == 4; }));
    // The talk screen the friends screens reach the client through.
    StandInTalkScreen talk;
    talk.client = fixture.client.get();
    talk.friendsModel = &model;

    auto* container = new ManageFriendsViewController();
    container->setFriendsController(&model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ModalPresentation::present(&window, container);
    AllFriendsManagerViewController* overview = container->overview();
    ASSERT_TRUE(waitUntil([&] { return overview->requestController() != nullptr; }));
    const QImage overviewShot = grab(window, "friends-overview.png");
    EXPECT_GT(colours(overviewShot, QRect(0, 60, 320, 250)), 20);

    overview->selectRow(AllFriendsManagerViewController::RowFriends);
    auto* manager = qobject_cast<FriendsManagerViewController*>(container->mainNavigationController()->topViewController());
    ASSERT_NE(manager, nullptr);
    manager->toggleRow(0);
    manager->toggleRow(2);
    ASSERT_FALSE(container->mainNavigationController()->isToolbarHidden());
    const QImage managerShot = grab(window, "friends-manager.png");
    EXPECT_GT(colours(managerShot, container->mainNavigationController()->toolbar()->geometry()), 8);

    container->mainNavigationController()->popViewController(false);
    // The search as the add sheet opens it: every friend excluded.
    overview->addPressed();
    overview->addSheet()->clickButtonAtIndex(0);
    auto* search = qobject_cast<FriendsLookupViewController*>(overview->presentedSearch());
    ASSERT_NE(search, nullptr);
    search->searchBar()->setText(QStringLiteral("an"));
    search->filterContentForSearchTextScope(QStringLiteral("an"), 0);
    ASSERT_TRUE(waitUntil([&] { return search->searchResultsTable()->count() == 2; }));
    const QImage searchShot = grab(window, "user-search.png");
    EXPECT_GT(colours(searchShot, QRect(0, 80, 320, 200)), 20);
}

} // namespace
