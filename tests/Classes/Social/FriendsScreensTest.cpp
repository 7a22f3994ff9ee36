// The friends screens against the real client signed in on the loopback platform: the overview
// and its container, the friends manager's actions, the user search, the Facebook friends, the
// friend picker and the ignore list.

#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/NotificationCenter.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Social/AllFriendsManagerViewController.h"
#include "Classes/Social/FriendsFacebookViewController.h"
#include "Classes/Social/FriendsFacebookViewControllerDelegate.h"
#include "Classes/Social/FriendsLookupDelegate.h"
#include "Classes/Social/FriendsLookupViewController.h"
#include "Classes/Social/FriendsManagerViewController.h"
#include "Classes/Social/ManageFriendsViewController.h"
#include "Classes/Social/RemoveIgnoresViewController.h"
#include "Classes/Social/RemoveIgnoresViewControllerDelegate.h"
#include "Classes/Social/SelectFriendsDelegate.h"
#include "Classes/Social/SelectFriendsViewController.h"
#include "Classes/Social/SocialTableCell.h"
#include "Classes/Social/TellAFriend.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/UsersViewController.h"

#include "tests/Classes/Account/FacebookTestSupport.h"
#include "tests/Classes/support/FakeFacebook.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Classes/support/ScreenTestSupport.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include "FriendRequest.pb.h"
#include "FriendUpdate.pb.h"
#include "UserSearchRequest.pb.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrlQuery>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

namespace {

using TestPlatform::CScriptedAnswer;
using TestSupport::gone;
using TestSupport::waitUntil;

const char* const FriendsService = "GandryClientFriendsService";
enum FriendsMethod { RequestFriend = 1, AcceptFriend = 2, RemoveFriend = 3, BlockFriend = 4 };
const char* const GlobalsService = "GandryGlobalsService";
constexpr uint32_t UserSearchMethod = 0;

const std::vector<std::string> others{"ann", "anna", "annika", "bob", "cat", "dan", "eve", "fay", "gus", "hal"};

TestPlatform::CPlatformOptions platformOptions(bool facebookNames) {
    TestPlatform::CPlatformOptions options = ClientTests::CClientFixture::quietOptions();
    options.userSearchLimit = 3;
    options.accounts.addAccount("me", "pw-me");
    for (const std::string& name : others) {
        options.accounts.addAccount(name, "pw-" + name);
        options.accounts.account(name)->email = name + "@mail.example";
    }
    if (facebookNames) {
        options.accounts.account("ann")->facebookName = "Ann Facebook";
        options.accounts.account("bob")->facebookName = "Bob Facebook";
    }
    options.accounts.addFacebookIdentity("token-me");
    options.accounts.linkFacebook("cat", "token-cat");
    return options;
}

QString text(const char* table, const char* key) {
    return StringTable::text(QLatin1String(table), QLatin1String(key));
}

// Names of the user names the platform received for one friends-service method, in order.
std::vector<std::string> friendRequests(const TestPlatform::CTestPlatform& platform, uint32_t method) {
    std::vector<std::string> names;
    for (const auto& entry : ClientTests::requestsAt(platform, FriendsService, method)) {
        FriendRequest request;
        request.ParseFromString(entry.rpc.payload);
        names.push_back(request.username());
    }
    return names;
}

std::vector<UserSearchRequest> searches(const TestPlatform::CTestPlatform& platform) {
    std::vector<UserSearchRequest> found;
    for (const auto& entry : ClientTests::requestsAt(platform, GlobalsService, UserSearchMethod)) {
        UserSearchRequest request;
        request.ParseFromString(entry.rpc.payload);
        found.push_back(request);
    }
    return found;
}

// Takes the mailto: links the desktop would open, for its lifetime.
class MailRecorder : public QObject {
    Q_OBJECT
public:
    MailRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open"); }
    ~MailRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
    QList<QUrl> opened;
};

bool overlayUp(PendingRequestViewController* bridge) {
    return bridge->view()->isVisible() && bridge->view()->parentWidget() != nullptr;
}

// Whether the desktop offers a program for "sms:" links, through the user's mimeapps.list.
void setSmsHandler(bool present) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(folder);
    QFile list(folder + QStringLiteral("/mimeapps.list"));
    if (present) {
        list.open(QIODevice::WriteOnly);
        list.write("[Default Applications]\nx-scheme-handler/sms=messages.desktop\n");
    } else {
        list.remove();
    }
}

// "me" signed in on the loopback platform with a friends model; the friends' relations are
// seeded before the sign-in, so the first fetch returns them.
class FriendsScreensTest : public ::testing::Test {
protected:
    explicit FriendsScreensTest(bool facebookNames = true) : fixture(platformOptions(facebookNames)) {}

    void SetUp() override {
        setSmsHandler(false);
        Settings::sharedSettings().setFriendsLastFriendsCount(-1);
        Settings::sharedSettings().setFriendsLastPendingCount(-1);
        window.resize(320, 480);
        window.show();
    }

    void TearDown() override {
        TestSupport::deleteChildScreens(window);
        model.reset();
        // A search answer may be waiting for the main thread on the client's worker: the client
        // ends on a thread of its own while the main thread goes on serving.
        std::atomic<bool> ended{false};
        std::thread ending([&] {
            fixture.client.reset();
            ended = true;
        });
        waitUntil([&] { return ended.load(); });
        ending.join();
    }

    // Seeds how "me" sees each name (and the other side to match), signs in and loads.
    void signIn(const std::vector<std::pair<std::string, int>>& relations) {
        for (const auto& [name, status] : relations) {
            fixture.platform.setFriendStatus("me", name, status);
            const int theirs = status == FRIEND_PENDING ? FRIEND_REQUESTED
                               : status == FRIEND_REQUESTED ? FRIEND_PENDING
                               : status == FRIEND_BLOCKED   ? 0
                                                            : status;
            fixture.platform.setFriendStatus(name, "me", theirs);
        }
        ASSERT_TRUE(fixture.connect());
        const size_t from = fixture.log.statusCount();
        ASSERT_EQ(fixture.client->registerAccount("me", "pw-me", "com.orvane.zelk", "", "udid2-me", "CET", "en_GB",
                                                  "en", 3600),
                  1);
        ASSERT_TRUE(fixture.log.waitForStatus(StatusRegistered, from));
        list = new UsersViewController(300, 10, {{150, Qt::AlignLeft}, {60, Qt::AlignLeft}, {20, Qt::AlignLeft}}, 480,
                                       &window);
        model = std::make_unique<FriendsController>(fixture.client.get(), list, &listed);
        model->load();
        ASSERT_TRUE(waitUntil([&] { return model->friendsArray().count() == static_cast<int>(relations.size()); }));
    }

    // The overview on its own navigation, shown in the window.
    AllFriendsManagerViewController* showOverview() {
        auto* overview = new AllFriendsManagerViewController();
        overview->setFriendsController(model.get());
        overview->setCurrentUsername(QStringLiteral("me"));
        navigation = new NavigationController(overview, &window);
        navigation->setGeometry(window.rect());
        navigation->show();
        EXPECT_TRUE(waitUntil([&] { return overview->requestController() != nullptr; }));
        return overview;
    }

    FriendsManagerViewController* showList(int type) {
        auto* manager = new FriendsManagerViewController();
        manager->setFriendsController(model.get());
        manager->setFriendsType(type);
        navigation = new NavigationController(manager, &window);
        navigation->setGeometry(window.rect());
        navigation->show();
        return manager;
    }

    // Taps the rows with the names, in order.
    static void check(FriendsManagerViewController* manager, const QStringList& names) {
        for (const QString& name : names) {
            const int row = static_cast<int>(SocialTableCell::rowNames(manager->friendsTableView()).indexOf(name));
            ASSERT_GE(row, 0) << name.toStdString();
            manager->toggleRow(row);
        }
    }

    void script(uint32_t method, CScriptedAnswer::CAction action, int times = 1,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0), const char* service = FriendsService) {
        CScriptedAnswer answer;
        answer.service = service;
        answer.method = static_cast<int>(method);
        answer.action = action;
        answer.times = times;
        answer.delay = delay;
        fixture.platform.scriptAnswer(answer);
    }

    ClientTests::CClientFixture fixture;
    QWidget window;
    UsersViewController* list = nullptr;
    ParticipantsArray listed;
    std::unique_ptr<FriendsController> model;
    QPointer<NavigationController> navigation;
};

// ---- The overview ----------------------------------------------------------------------------

TEST_F(FriendsScreensTest, TheFriendsBadgeCountsFriendsAddedSinceTheListWasLastOpened) {
    std::vector<std::pair<std::string, int>> seven;
    for (const char* name : {"ann", "anna", "annika", "bob", "cat", "dan", "eve"}) {
        seven.emplace_back(name, FRIEND_ACCEPTED);
    }
    signIn(seven);
    const struct {
        int lastSeen;
        int badge;
    } cases[] = {{5, 2}, {-1, 0}, {9, 0}, {7, 0}};
    for (const auto& row : cases) {
        Settings::sharedSettings().setFriendsLastFriendsCount(row.lastSeen);
        QPointer<AllFriendsManagerViewController> overview = showOverview();
        EXPECT_EQ(overview->sections().at(0).value("badge").toInt(), row.badge) << row.lastSeen;
        auto* table = static_cast<QListWidget*>(overview->mainTableView());
        EXPECT_EQ(table->item(0)->data(SocialTableCell::BadgeRole).toInt(), row.badge);
        EXPECT_EQ(table->count(), 5);
        delete navigation.data();
    }

    Settings::sharedSettings().setFriendsLastFriendsCount(5);
    AllFriendsManagerViewController* overview = showOverview();
    overview->selectRow(AllFriendsManagerViewController::RowFriends);
    EXPECT_EQ(Settings::sharedSettings().friendsLastFriendsCount(), 7);
    EXPECT_EQ(overview->sections().at(0).value("badge").toInt(), 0);
    // The accepted friends' list is pushed above the overview.
    ASSERT_EQ(navigation->viewControllers().size(), 2);
    auto* pushed = qobject_cast<FriendsManagerViewController*>(navigation->topViewController());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->friendsType(), FriendsManagerViewController::AcceptedFriends);
}

TEST_F(FriendsScreensTest, TheAddSheetOffersTextMessagesOnlyWhenTheDesktopCanSendThem) {
    signIn({{"ann", FRIEND_ACCEPTED}});
    const struct {
        bool sms;
        int buttons;
        // What index 3 starts: a text message (the number dialog) or nothing (the cancel button).
        bool indexThreeStartsSms;
    } cases[] = {{false, 4, false}, {true, 5, true}};
    for (const auto& row : cases) {
        setSmsHandler(row.sms);
        AllFriendsManagerViewController* overview = showOverview();
        delete TellAFriend::get()->numberDialog();
        overview->addPressed();
        ActionSheet* sheet = overview->addSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->numberOfButtons(), row.buttons);
        EXPECT_EQ(sheet->cancelButtonIndex(), row.buttons - 1);
        EXPECT_EQ(sheet->buttonTitleAtIndex(row.buttons - 1),
                  text("AllFriendsManagerViewController", "ACTION_SHEET_CANCEL"));
        sheet->clickButtonAtIndex(3);
        EXPECT_EQ(TellAFriend::get()->numberDialog() != nullptr, row.indexThreeStartsSms) << row.sms;
        EXPECT_EQ(overview->presentedSearch(), nullptr);
        if (row.indexThreeStartsSms) {
            // The text is the invitation with the user's name.
            EXPECT_TRUE(TellAFriend::get()->smsBody().contains(QStringLiteral("me")));
            TellAFriend::get()->numberDialog()->reject();
        }
        delete navigation.data();
    }
}

// Index 1 invites through Facebook's app requests and index 2 by mail, each with its invitation
// naming the user, shown from the overview's navigation.
TEST_F(FriendsScreensTest, TheAddSheetInvitesThroughFacebookAndByMail) {
    signIn({{"ann", FRIEND_ACCEPTED}});
    TestSupport::CFakeWebApi facebook;
    FakeFacebookAddresses::pointAt(facebook);
    FakeFacebookPages pages;
    MailRecorder mail;
    AllFriendsManagerViewController* overview = showOverview();
    TellAFriend* tell = TellAFriend::get();
    tell->setFacebookAppRequestsMessage(QString());
    tell->setEmailBody(QString());

    overview->addPressed();
    overview->addSheet()->clickButtonAtIndex(1);
    const QString invitation = text("AllFriendsManagerViewController", "TELL_FRIEND_FACEBOOK_APP_REQUESTS_MESSAGES")
                                   .replace(QStringLiteral("%@"), QStringLiteral("me"));
    EXPECT_EQ(tell->facebookAppRequestsMessage(), invitation);
    EXPECT_EQ(tell->inViewController(), navigation.data());
    ASSERT_TRUE(waitUntil([&] { return pages.opened.size() == 1; }));
    EXPECT_EQ(pages.opened.at(0).path(), QStringLiteral("/www/dialog/apprequests"));
    EXPECT_EQ(QUrlQuery(pages.opened.at(0)).queryItemValue(QStringLiteral("message"), QUrl::FullyDecoded), invitation);
    EXPECT_TRUE(mail.opened.isEmpty());

    overview->addPressed();
    overview->addSheet()->clickButtonAtIndex(2);
    const QString body = text("AllFriendsManagerViewController", "TELL_FRIEND_EMAIL_BODY")
                             .replace(QStringLiteral("%@"), QStringLiteral("me"));
    EXPECT_EQ(tell->emailBody(), body);
    EXPECT_EQ(tell->inViewController(), navigation.data());
    ASSERT_EQ(mail.opened.size(), 1);
    EXPECT_EQ(mail.opened.at(0).scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(pages.opened.size(), 1) << "no second app request";
    EXPECT_EQ(overview->presentedSearch(), nullptr);
}

// The link button logs in to Facebook when no session is open (asking for offline access), then
// shows the Facebook friends with the stored token; once they are closed and the account is
// linked, the button and its backdrop go.
TEST_F(FriendsScreensTest, TheFacebookLinkShowsTheFacebookFriendsAndGoesOnceLinked) {
    signIn({});
    TestSupport::CFakeWebApi facebook;
    AccountTest::FakeFacebookLogin login(facebook);
    login.nextToken = QStringLiteral("token-me");
    for (bool session : {true, false}) {
        SCOPED_TRACE(session);
        fixture.client->setFacebookLinked(false);
        if (session) {
            AccountTest::FakeFacebookLogin::openSession(QStringLiteral("token-me"));
        } else {
            AccountTest::FakeFacebookLogin::endSession();
        }
        const int logins = login.loginPages.size();
        AllFriendsManagerViewController* overview = showOverview();
        ASSERT_FALSE(overview->linkToFacebookButton()->isHidden());
        overview->linkToFacebookButton()->click();
        FriendsFacebookViewController* friends = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            friends = qobject_cast<FriendsFacebookViewController*>(ModalPresentation::presentedViewController(navigation));
            return friends != nullptr;
        }));
        EXPECT_EQ(login.loginPages.size(), logins + (session ? 0 : 1));
        if (!session) {
            EXPECT_TRUE(login.loginPages.last().query().contains(QStringLiteral("offline_access")));
        }
        EXPECT_EQ(friends->facebookAccessToken(), QStringLiteral("token-me"));
        EXPECT_EQ(friends->delegate(), overview);
        ASSERT_TRUE(waitUntil([&] { return fixture.client->isFacebookLinked(); }));
        friends->donePressed();
        EXPECT_TRUE(overview->linkToFacebookButton()->isHidden());
        EXPECT_TRUE(overview->linkToFacebookBackground()->isHidden());
        delete navigation.data();
    }
}

TEST_F(FriendsScreensTest, TheUserSearchExcludesEveryFriendWhateverTheirStatus) {
    signIn({{"ann", FRIEND_ACCEPTED}, {"bob", FRIEND_BLOCKED}, {"cat", FRIEND_PENDING}, {"dan", FRIEND_REQUESTED}});
    AllFriendsManagerViewController* overview = showOverview();
    overview->addPressed();
    overview->addSheet()->clickButtonAtIndex(0);
    auto* search = qobject_cast<FriendsLookupViewController*>(overview->presentedSearch());
    ASSERT_NE(search, nullptr);
    QStringList excluded = search->excludedParticipants();
    excluded.sort();
    EXPECT_EQ(excluded, (QStringList{"ann", "bob", "cat", "dan"}));
    EXPECT_EQ(search->delegate(), overview);
}

TEST_F(FriendsScreensTest, AFriendRequestIsSentOnlyWhenConfirmedAndThenClosesTheSearch) {
    signIn({{"ann", FRIEND_ACCEPTED}});
    const struct {
        int button;
        std::vector<std::string> sent;
        bool searchOpen;
    } cases[] = {{0, {}, true}, {1, {"eve"}, false}};
    for (const auto& row : cases) {
        AllFriendsManagerViewController* overview = showOverview();
        overview->addPressed();
        overview->addSheet()->clickButtonAtIndex(0);
        QPointer<QWidget> search = overview->presentedSearch();
        overview->friendsLookupDidSelectFriendUsername(QStringLiteral("eve"));
        ASSERT_NE(overview->addFriendAlertView(), nullptr);
        EXPECT_TRUE(overview->addFriendAlertView()->informativeText().contains(QStringLiteral("eve")));
        overview->addFriendAlertView()->clickButtonAtIndex(row.button);
        if (row.button == 1) {
            ASSERT_TRUE(waitUntil([&] { return gone(search); }));
        } else {
            QTest::qWait(200);
        }
        EXPECT_EQ(friendRequests(fixture.platform, RequestFriend), row.sent);
        EXPECT_EQ(!gone(search), row.searchOpen);
        delete navigation.data();
    }
    // The server's update brings the new outgoing request into the lists.
    ASSERT_TRUE(waitUntil([&] { return model->requestedFriends().size() == 1; }));
}

TEST_F(FriendsScreensTest, ALinkedAccountHidesTheFacebookLinkFromTheStart) {
    signIn({{"ann", FRIEND_ACCEPTED}});
    for (bool linked : {false, true}) {
        fixture.client->setFacebookLinked(linked);
        AllFriendsManagerViewController* overview = showOverview();
        EXPECT_EQ(overview->linkToFacebookButton()->isHidden(), linked);
        EXPECT_EQ(overview->linkToFacebookBackground()->isHidden(), linked);
        delete navigation.data();
    }
}

TEST_F(FriendsScreensTest, ALostConnectionClosesTheWholeContainer) {
    signIn({{"ann", FRIEND_ACCEPTED}});
    QPointer<ManageFriendsViewController> container = new ManageFriendsViewController();
    container->setFriendsController(model.get());
    ModalPresentation::present(&window, container);
    ASSERT_TRUE(waitUntil([&] { return container->overview()->requestController() != nullptr; }));
    container->overview()->selectRow(AllFriendsManagerViewController::RowBlocked);
    ASSERT_EQ(container->mainNavigationController()->viewControllers().size(), 2);
    QPointer<QWidget> pushed = container->mainNavigationController()->topViewController();

    NotificationCenter::defaultCenter().postNotification(Notifications::GandryDisconnected);
    EXPECT_TRUE(waitUntil([&] { return gone(container) && gone(pushed); }));
}

// ---- The friends manager ----------------------------------------------------------------------

TEST_F(FriendsScreensTest, TwoIncomingRequestsAreAcceptedOneAfterTheOtherUnderOneOverlay) {
    signIn({{"ann", FRIEND_PENDING}, {"bob", FRIEND_PENDING}});
    FriendsManagerViewController* manager = showList(FriendsManagerViewController::IncomingRequests);
    check(manager, {"bob", "ann"});
    EXPECT_FALSE(navigation->isToolbarHidden());
    // The first answer comes late: the second request waits for it.
    script(AcceptFriend, CScriptedAnswer::CAction::Handle, 1, std::chrono::milliseconds(300));
    manager->toolbarButtons().at(0)->click();
    ASSERT_TRUE(waitUntil([&] { return friendRequests(fixture.platform, AcceptFriend).size() == 1; }));
    EXPECT_TRUE(overlayUp(manager->requestController()));
    QTest::qWait(100);
    EXPECT_EQ(friendRequests(fixture.platform, AcceptFriend).size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return friendRequests(fixture.platform, AcceptFriend).size() == 2; }));
    EXPECT_EQ(friendRequests(fixture.platform, AcceptFriend), (std::vector<std::string>{"bob", "ann"}));
    ASSERT_TRUE(waitUntil([&] { return !overlayUp(manager->requestController()); }));
    EXPECT_TRUE(navigation->isToolbarHidden());
    EXPECT_TRUE(manager->checkedFriends().isEmpty());
    // The updates move both to the accepted friends; the screen reads its list again.
    ASSERT_TRUE(waitUntil([&] { return manager->friendsTableView()->count() == 0; }));
}

TEST_F(FriendsScreensTest, DeletingAsksWithTheCountAndSendsOneRemovalPerFriendOnlyWhenConfirmed) {
    signIn({{"ann", FRIEND_ACCEPTED}, {"bob", FRIEND_ACCEPTED}, {"cat", FRIEND_ACCEPTED}, {"dan", FRIEND_ACCEPTED}});
    FriendsManagerViewController* manager = showList(FriendsManagerViewController::AcceptedFriends);
    check(manager, {"ann", "bob", "cat"});
    ASSERT_EQ(manager->toolbarButtons().size(), 2);
    manager->toolbarButtons().at(1)->click();
    ASSERT_NE(manager->deleteAlert(), nullptr);
    EXPECT_TRUE(manager->deleteAlert()->informativeText().contains(QStringLiteral("3")));
    manager->deleteAlert()->clickButtonAtIndex(0);
    QTest::qWait(200);
    EXPECT_TRUE(friendRequests(fixture.platform, RemoveFriend).empty());

    manager->toolbarButtons().at(1)->click();
    manager->deleteAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(waitUntil([&] { return !manager->checkedFriends().size() && !overlayUp(manager->requestController()); }));
    EXPECT_EQ(friendRequests(fixture.platform, RemoveFriend), (std::vector<std::string>{"ann", "bob", "cat"}));
    // The last seen count is the accepted count when the run ended (dan, and whoever the updates
    // had not yet taken away).
    const int stored = Settings::sharedSettings().friendsLastFriendsCount();
    EXPECT_GE(stored, 1);
    EXPECT_LE(stored, 4);
    ASSERT_TRUE(waitUntil([&] { return manager->friendsTableView()->count() == 1; }));
}

TEST_F(FriendsScreensTest, AFailureStopsTheRunAndLeavesTheRestChecked) {
    signIn({{"ann", FRIEND_ACCEPTED}, {"bob", FRIEND_ACCEPTED}, {"cat", FRIEND_ACCEPTED}});
    FriendsManagerViewController* manager = showList(FriendsManagerViewController::AcceptedFriends);
    check(manager, {"ann", "bob", "cat"});
    script(RemoveFriend, CScriptedAnswer::CAction::Handle, 1);
    script(RemoveFriend, CScriptedAnswer::CAction::Fail, 1);
    manager->toolbarButtons().at(1)->click();
    manager->deleteAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(waitUntil([&] { return manager->requestController()->failureAlert() != nullptr; }));
    EXPECT_EQ(friendRequests(fixture.platform, RemoveFriend), (std::vector<std::string>{"ann", "bob"}));
    EXPECT_EQ(manager->checkedFriends(), (QStringList{"bob", "cat"}));
    EXPECT_FALSE(navigation->isToolbarHidden());
}

TEST_F(FriendsScreensTest, TheFacebookSegmentFiltersTheRowsWhileThePromptCountsTheWholeList) {
    signIn({{"dan", FRIEND_ACCEPTED}, {"eve", FRIEND_ACCEPTED}});
    FriendsManagerViewController* manager = showList(FriendsManagerViewController::AcceptedFriends);
    const QString prompt = manager->findChild<QLabel*>(QStringLiteral("promptLabel"))->text();
    const struct {
        int segment;
        QStringList rows;
    } cases[] = {{2, {}}, {1, {"dan", "eve"}}, {0, {"dan", "eve"}}};
    for (const auto& row : cases) {
        manager->segmentedControl()->button(row.segment)->click();
        EXPECT_EQ(SocialTableCell::rowNames(manager->friendsTableView()), row.rows) << row.segment;
        EXPECT_EQ(manager->findChild<QLabel*>(QStringLiteral("promptLabel"))->text(), prompt);
    }
    EXPECT_TRUE(prompt.contains(QStringLiteral("2")));
}

TEST_F(FriendsScreensTest, EachIncomingRequestButtonSendsItsOwnCall) {
    const struct {
        int button;
        uint32_t method;
    } cases[] = {{0, AcceptFriend}, {1, BlockFriend}, {2, RemoveFriend}};
    signIn({{"ann", FRIEND_PENDING}, {"bob", FRIEND_PENDING}, {"cat", FRIEND_PENDING}});
    const char* names[] = {"ann", "bob", "cat"};
    int index = 0;
    for (const auto& row : cases) {
        FriendsManagerViewController* manager = showList(FriendsManagerViewController::IncomingRequests);
        check(manager, {QLatin1String(names[index])});
        ASSERT_EQ(manager->toolbarButtons().size(), 3);
        manager->toolbarButtons().at(row.button)->click();
        if (manager->deleteAlert()) {
            manager->deleteAlert()->clickButtonAtIndex(1);
        }
        ASSERT_TRUE(waitUntil([&] { return !friendRequests(fixture.platform, row.method).empty(); }));
        EXPECT_EQ(friendRequests(fixture.platform, row.method).back(), names[index]);
        ASSERT_TRUE(waitUntil([&] { return !overlayUp(manager->requestController()); }));
        delete navigation.data();
        ++index;
    }
}

// ---- The user search --------------------------------------------------------------------------

class UserSearchTest : public FriendsScreensTest {
protected:
    void SetUp() override {
        FriendsScreensTest::SetUp();
        signIn({});
        search = new FriendsLookupViewController();
        search->setGandryClient(fixture.client.get());
        ModalPresentation::present(&window, search);
    }
    void type(const QString& letters, int pauseMs = 200) {
        for (const QChar letter : letters) {
            QTest::keyClick(search->searchBar(), letter.toLatin1());
            timers.advance(pauseMs);
        }
    }
    bool searched(size_t count) {
        return waitUntil([&] { return searches(fixture.platform).size() == count; }, std::chrono::seconds(10));
    }

    ManualTimerService timers;
    QPointer<FriendsLookupViewController> search;
};

TEST_F(UserSearchTest, QuickTypingSendsOneSearchOneSecondAfterTheLastLetter) {
    search->searchBar()->setFocus();
    type(QStringLiteral("ann"));
    timers.advance(700);
    QTest::qWait(100);
    EXPECT_TRUE(searches(fixture.platform).empty());
    timers.advance(100);
    ASSERT_TRUE(searched(1));
    EXPECT_EQ(searches(fixture.platform).at(0).query(), "ann");
    EXPECT_EQ(searches(fixture.platform).at(0).scope(), USER_SEARCH_SCOPE_ALL);
    EXPECT_EQ(searches(fixture.platform).at(0).results_limit(), 0u);
    ASSERT_TRUE(waitUntil([&] { return search->partialSearchResults().size() == 3; }));
    EXPECT_EQ(SocialTableCell::rowNames(search->searchResultsTable()), (QStringList{"ann", "anna", "annika"}));
}

TEST_F(UserSearchTest, TypingWhileASearchIsOutstandingCancelsIt) {
    script(UserSearchMethod, CScriptedAnswer::CAction::Handle, 1, std::chrono::milliseconds(400), GlobalsService);
    type(QStringLiteral("bo"));
    timers.advance(1000);
    ASSERT_TRUE(searched(1));
    EXPECT_TRUE(search->searchOutstanding());
    // "bob" replaces "bo": the late answer of "bo" is never shown.
    type(QStringLiteral("b"));
    timers.advance(1000);
    ASSERT_TRUE(searched(2));
    ASSERT_TRUE(waitUntil([&] { return !search->searchOutstanding(); }));
    QTest::qWait(600);
    EXPECT_EQ(SocialTableCell::rowNames(search->searchResultsTable()), (QStringList{"bob"}));
    EXPECT_EQ(searches(fixture.platform).at(1).query(), "bob");
}

TEST_F(UserSearchTest, TheEmailScopeSearchesOnlyForAddressesWhileTypingButAtOnceOnAScopeChange) {
    search->scopeButtons()->button(2)->click();
    ASSERT_TRUE(searched(0));
    type(QStringLiteral("dan"));
    timers.advance(2000);
    QTest::qWait(200);
    EXPECT_TRUE(searches(fixture.platform).empty());
    EXPECT_EQ(search->searchResultsTable()->count(), 0);
    EXPECT_EQ(search->searchBar()->inputMethodHints(), Qt::ImhEmailCharactersOnly);

    // The scope change searches at once, with or without an at sign.
    search->scopeButtons()->button(1)->click();
    ASSERT_TRUE(searched(1));
    search->scopeButtons()->button(2)->click();
    ASSERT_TRUE(searched(2));
    EXPECT_EQ(searches(fixture.platform).at(0).scope(), USER_SEARCH_SCOPE_USERNAME);
    EXPECT_EQ(searches(fixture.platform).at(1).scope(), USER_SEARCH_SCOPE_EMAIL);
    EXPECT_EQ(searches(fixture.platform).at(1).query(), "dan");

    type(QStringLiteral("@"));
    timers.advance(1000);
    ASSERT_TRUE(searched(3));
    EXPECT_EQ(searches(fixture.platform).at(2).query(), "dan@");
    EXPECT_EQ(searches(fixture.platform).at(2).scope(), USER_SEARCH_SCOPE_EMAIL);
}

TEST_F(UserSearchTest, TheHeaderCountsTheMatchesShownAndSaysWhenTheServerCutTheList) {
    const struct {
        const char* query;
        QStringList excluded;
        QStringList rows;
        bool truncated;
    } cases[] = {
        {"ann", {"anna"}, {"ann", "annika"}, false},
        {"a", {}, {"ann", "anna", "annika"}, true},
    };
    size_t sent = 0;
    for (const auto& row : cases) {
        search->setExcludedParticipants(row.excluded);
        search->searchBar()->clear();
        type(QString::fromLatin1(row.query));
        timers.advance(1000);
        ASSERT_TRUE(searched(++sent));
        ASSERT_TRUE(waitUntil([&] { return !search->searchOutstanding(); }));
        EXPECT_EQ(SocialTableCell::rowNames(search->searchResultsTable()), row.rows) << row.query;
        const QString count = QStringLiteral("%1 matches").arg(row.rows.size());
        EXPECT_EQ(search->matchesHeader()->text(),
                  row.truncated ? QStringLiteral("%1 (more not shown)").arg(count) : count);
    }
    // Clearing empties the list at once and sends nothing.
    search->searchBar()->selectAll();
    QTest::keyClick(search->searchBar(), Qt::Key_Backspace);
    EXPECT_EQ(search->searchResultsTable()->count(), 0);
    EXPECT_EQ(search->matchesHeader()->text(), QStringLiteral("0 matches"));
    timers.advance(2000);
    QTest::qWait(200);
    EXPECT_EQ(searches(fixture.platform).size(), sent);
}

// A search that fails, on the server or with an exception, shows no matches and no alert.
TEST_F(UserSearchTest, AFailedSearchShowsNoMatchesAndNoAlert) {
    type(QStringLiteral("ann"));
    timers.advance(1000);
    ASSERT_TRUE(searched(1));
    ASSERT_TRUE(waitUntil([&] { return search->searchResultsTable()->count() == 3; }));
    const CScriptedAnswer::CAction failures[] = {CScriptedAnswer::CAction::Fail,
                                                 CScriptedAnswer::CAction::RemoteException};
    size_t sent = 1;
    for (const CScriptedAnswer::CAction failure : failures) {
        script(UserSearchMethod, failure, 1, std::chrono::milliseconds(0), GlobalsService);
        type(QStringLiteral("a"));
        timers.advance(1000);
        ASSERT_TRUE(searched(++sent));
        ASSERT_TRUE(waitUntil([&] { return !search->searchOutstanding(); }));
        EXPECT_EQ(search->searchResultsTable()->count(), 0);
        EXPECT_EQ(search->matchesHeader()->text(), QStringLiteral("0 matches"));
        for (AlertView* alert : window.findChildren<AlertView*>()) {
            EXPECT_FALSE(alert->isVisible()) << alert->informativeText().toStdString();
        }
        EXPECT_FALSE(gone(search));
    }
}

class LookupRecorder : public FriendsLookupDelegate {
public:
    void friendsLookupDidSelectFriendUsername(const QString& username) override { chosen << username; }
    QStringList chosen;
};

TEST_F(UserSearchTest, ChoosingARowHandsTheNameOverAndAnAnswerAfterClosingDoesNothing) {
    LookupRecorder recorder;
    search->setDelegate(&recorder);
    type(QStringLiteral("bob"));
    timers.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return search->searchResultsTable()->count() == 1; }));
    search->selectRow(0);
    EXPECT_EQ(recorder.chosen, QStringList{"bob"});

    // A search whose answer comes after the screen has gone.
    script(UserSearchMethod, CScriptedAnswer::CAction::Handle, 1, std::chrono::milliseconds(300), GlobalsService);
    type(QStringLiteral("x"));
    timers.advance(1000);
    ASSERT_TRUE(searched(2));
    search->cancelPressed();
    ASSERT_TRUE(waitUntil([&] { return gone(search); }));
    QTest::qWait(500);
    EXPECT_EQ(recorder.chosen, QStringList{"bob"});
}

// ---- Facebook friends -------------------------------------------------------------------------

class FacebookDelegateRecorder : public FriendsFacebookViewControllerDelegate {
public:
    void friendsFacebookViewDismissed() override { ++dismissed; }
    int dismissed = 0;
};

FriendsFacebookViewController* showFacebookFriends(QWidget* window, CDistributedGandryClient* client,
                                                   const char* token, FacebookDelegateRecorder* delegate) {
    auto* screen = new FriendsFacebookViewController();
    screen->setFacebookAccessToken(QLatin1String(token));
    screen->setGandryClient(client);
    screen->setGandryUsername(QStringLiteral("me"));
    screen->setDelegate(delegate);
    ModalPresentation::present(window, screen);
    return screen;
}

TEST_F(FriendsScreensTest, FacebookFriendsAreListedAndTheAccountCountsAsLinked) {
    signIn({});
    FacebookDelegateRecorder delegate;
    FriendsFacebookViewController* screen = showFacebookFriends(&window, fixture.client.get(), "token-me", &delegate);
    ASSERT_TRUE(waitUntil([&] { return screen->facebookFriends().size() == 2; }));
    EXPECT_EQ(screen->friendsTableView()->item(0)->text(), QStringLiteral("Ann Facebook"));
    EXPECT_EQ(screen->friendsTableView()->item(0)->data(SocialTableCell::SubtitleRole).toString(), QStringLiteral("ann"));
    EXPECT_TRUE(fixture.client->isFacebookLinked());
    EXPECT_EQ(screen->noFriendsAlertView(), nullptr);
}

TEST_F(FriendsScreensTest, AFacebookAccountOfAnotherUserShowsTheErrorThenCloses) {
    signIn({});
    const struct {
        const char* token;
        bool ownAlert;
    } cases[] = {{"token-cat", true}, {"token-nobody", false}};
    for (const auto& row : cases) {
        FacebookDelegateRecorder delegate;
        QPointer<FriendsFacebookViewController> screen =
            showFacebookFriends(&window, fixture.client.get(), row.token, &delegate);
        if (row.ownAlert) {
            // Code 2: the screen's own alert; dismissing it closes the screen.
            ASSERT_TRUE(waitUntil([&] { return screen->errorAlertView() != nullptr; }));
            EXPECT_EQ(screen->requestController()->failureAlert(), nullptr);
            screen->errorAlertView()->clickButtonAtIndex(0);
            EXPECT_TRUE(waitUntil([&] { return gone(screen); }));
            EXPECT_EQ(delegate.dismissed, 1);
        } else {
            // Code 1: the bridge's alert; the screen stays.
            ASSERT_TRUE(waitUntil([&] { return screen->requestController()->failureAlert() != nullptr; }));
            EXPECT_EQ(screen->errorAlertView(), nullptr);
            QTest::qWait(100);
            EXPECT_FALSE(gone(screen));
            EXPECT_EQ(delegate.dismissed, 0);
            screen->donePressed();
        }
        EXPECT_FALSE(fixture.client->isFacebookLinked());
    }
}

class NoFacebookFriendsTest : public FriendsScreensTest {
protected:
    NoFacebookFriendsTest() : FriendsScreensTest(false) {}
};

TEST_F(NoFacebookFriendsTest, WithoutMatchesTheAlertOffersInvitationsOrCloses) {
    signIn({});
    TestSupport::CFakeWebApi facebook;
    FakeFacebookAddresses::pointAt(facebook);
    FakeFacebookPages pages;
    for (int button : {1, 0}) {
        fixture.client->setFacebookLinked(false);
        FacebookDelegateRecorder delegate;
        QPointer<FriendsFacebookViewController> screen =
            showFacebookFriends(&window, fixture.client.get(), "token-me", &delegate);
        ASSERT_TRUE(waitUntil([&] { return screen->noFriendsAlertView() != nullptr; }));
        EXPECT_TRUE(fixture.client->isFacebookLinked());
        TellAFriend::get()->setFacebookAppRequestsMessage(QString());
        screen->noFriendsAlertView()->clickButtonAtIndex(button);
        if (button == 1) {
            // The invitation names the user; the screen stays.
            const QString invitation = text("FriendsFacebookViewController", "TELL_FRIEND_FACEBOOK_APP_REQUESTS_MESSAGES")
                                           .replace(QStringLiteral("%@"), QStringLiteral("me"));
            // The app-request dialog opens at the fake with that text.
            ASSERT_TRUE(waitUntil([&] { return pages.opened.size() == 1; }));
            EXPECT_EQ(TellAFriend::get()->facebookAppRequestsMessage(), invitation);
            EXPECT_EQ(pages.opened.at(0).path(), QStringLiteral("/www/dialog/apprequests"));
            EXPECT_EQ(QUrlQuery(pages.opened.at(0)).queryItemValue(QStringLiteral("message"), QUrl::FullyDecoded),
                      invitation);
            QTest::qWait(100);
            EXPECT_FALSE(gone(screen));
            screen->donePressed();
        } else {
            EXPECT_TRUE(waitUntil([&] { return gone(screen); }));
        }
        EXPECT_EQ(delegate.dismissed, 1);
    }
}

// ---- Friend picker and ignore list ------------------------------------------------------------

class SelectionRecorder : public SelectFriendsDelegate {
public:
    void selectFriendsSelectionMade(const QStringList& usernames) override { selections.append(usernames); }
    QList<QStringList> selections;
};

TEST_F(FriendsScreensTest, ThePickerHandsTheChosenNamesInTheOrderLastChosenFromAFixedSnapshot) {
    signIn({{"ann", FRIEND_ACCEPTED}, {"bob", FRIEND_ACCEPTED}, {"cat", FRIEND_ACCEPTED}, {"dan", FRIEND_PENDING}});
    SelectionRecorder recorder;
    QPointer<SelectFriendsViewController> picker = new SelectFriendsViewController(model.get());
    picker->setDelegate(&recorder);
    ModalPresentation::present(&window, picker);
    EXPECT_EQ(SocialTableCell::rowNames(picker->friendsTableView()), (QStringList{"ann", "bob", "cat"}));
    EXPECT_FALSE(picker->selectButton()->isEnabled());

    // dan becomes a friend while the picker is open: it does not show up.
    FriendUpdate update;
    update.set_update_type(FRIEND_UPDATE_UPDATE);
    update.mutable_entry()->set_name("dan");
    update.mutable_entry()->set_status(FRIEND_ACCEPTED);
    const int connection = fixture.platform.controlConnectionOf(fixture.client->getGandryId());
    ASSERT_NE(fixture.platform.callClient(connection, "ClientGandryFriendsService", 0, update), 0u);
    ASSERT_TRUE(waitUntil([&] { return model->acceptedFriends().size() == 4; }));
    EXPECT_EQ(picker->friendsTableView()->count(), 3);
    picker->toggleRow(0);
    picker->toggleRow(2);
    picker->toggleRow(0);
    EXPECT_TRUE(picker->selectButton()->isEnabled());
    picker->toggleRow(0);
    picker->selectButton()->click();
    ASSERT_EQ(recorder.selections.size(), 1);
    EXPECT_EQ(recorder.selections.at(0), (QStringList{"cat", "ann"}));
    EXPECT_TRUE(waitUntil([&] { return gone(picker); }));
}

class IgnoreListOwner : public RemoveIgnoresViewControllerDelegate, public RemoveIgnoresViewControllerRefreshDelegate {
public:
    QVariantList getIgnoreList() const override { return entries; }
    void removeIgnoreListEntryForUsername(const QString& username) override { removed << username; }
    void ignoreListChanged() override { ++changes; }
    QVariantList entries;
    QStringList removed;
    int changes = 0;
};

QVariantMap ignored(const char* name, bool isFriend) {
    return QVariantMap{{QStringLiteral("name"), QLatin1String(name)}, {QStringLiteral("isFriend"), isFriend}};
}

TEST(RemoveIgnoresTest, AnEmptyListShowsTheEmptyViewAndTheCountZero) {
    QWidget window;
    window.resize(320, 480);
    window.show();
    IgnoreListOwner owner;
    auto* screen = new RemoveIgnoresViewController();
    screen->setDelegate(&owner);
    NavigationController navigation(screen, &window);
    navigation.show();
    ASSERT_TRUE(waitUntil([&] { return screen->isVisible(); }));
    EXPECT_FALSE(screen->emptyImage()->isHidden());
    EXPECT_FALSE(screen->emptyTextView()->isHidden());
    EXPECT_TRUE(screen->ignoresTable()->isHidden());
    EXPECT_EQ(navigation.titleLabel()->text(), QStringLiteral("Ignored (0)"));
}

TEST(RemoveIgnoresTest, CheckedEntriesAreRemovedInCheckOrderAndOnlyARefreshDelegateIsTold) {
    for (bool withRefresh : {true, false}) {
        QWidget window;
        window.resize(320, 480);
        window.show();
        IgnoreListOwner owner;
        owner.entries = {ignored("ann", true), ignored("bob", false), ignored("cat", false)};
        auto* screen = new RemoveIgnoresViewController();
        screen->setDelegate(&owner);
        if (withRefresh) {
            screen->setRefreshDelegate(&owner);
        }
        NavigationController navigation(screen, &window);
        navigation.show();
        ASSERT_TRUE(waitUntil([&] { return screen->ignoresTable()->count() == 3; }));
        EXPECT_EQ(navigation.titleLabel()->text(), QStringLiteral("Ignored (3)"));
        screen->toggleRow(2);
        EXPECT_FALSE(navigation.isToolbarHidden());
        screen->toggleRow(0);
        screen->removeButton()->click();
        EXPECT_EQ(owner.removed, (QStringList{"cat", "ann"}));
        EXPECT_EQ(SocialTableCell::rowNames(screen->ignoresTable()), QStringList{"bob"});
        EXPECT_TRUE(navigation.isToolbarHidden());
        EXPECT_EQ(owner.changes, withRefresh ? 1 : 0);
    }
}

// ---- From the talk screen ---------------------------------------------------------------------

TEST(FriendsButtonTest, TheTalkScreensFriendsButtonOpensTheFriendsScreensUntilTheConnectionIsLost) {
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    TalkScreenFixture app(options);
    app.platform.setFriendStatus("alice", "bob", FRIEND_ACCEPTED);
    app.platform.setFriendStatus("bob", "alice", FRIEND_ACCEPTED);
    ASSERT_TRUE(app.signIn(QStringLiteral("alice")));
    MainViewController* talk = app.screen();
    ASSERT_TRUE(app.waitUntil([&] { return talk->friendsController()->acceptedFriends().size() == 1; }));

    talk->friendsButtonPressed();
    QPointer<ManageFriendsViewController> container =
        ZelkAppDelegate::sharedDelegate()->window()->findChild<ManageFriendsViewController*>();
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(container->friendsController(), talk->friendsController());
    EXPECT_EQ(container->overview()->currentUsername(), QStringLiteral("alice"));
    container->overview()->selectRow(AllFriendsManagerViewController::RowFriends);
    auto* list = qobject_cast<FriendsManagerViewController*>(container->mainNavigationController()->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SocialTableCell::rowNames(list->friendsTableView()), QStringList{"bob"});

    ASSERT_TRUE(app.loseConnection());
    EXPECT_TRUE(app.waitUntil([&] { return gone(container); }));
}

} // namespace

#include "FriendsScreensTest.moc"
