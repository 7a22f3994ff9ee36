#include "Classes/Services/FriendsController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/NotificationCenter.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/UsersViewController.h"

#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/Client/RefusingClient.h"
#include "tests/support/QtTestSupport.h"

#include "FriendRequest.pb.h"
#include "FriendUpdate.pb.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using TestSupport::waitUntil;

const char* const Me = "me";

TestPlatform::CPlatformOptions platformOptions() {
    TestPlatform::CPlatformOptions options = ClientTests::CClientFixture::quietOptions();
    for (const char* name : {"me", "ann", "bob", "cat", "dan", "eve"}) {
        options.accounts.addAccount(name, std::string("pw-") + name);
    }
    return options;
}

// An entry with only the fields given.
FriendUpdate makeUpdate(FriendUpdateType type, const std::string& name,
                        std::optional<FriendStatus> status = {}, std::optional<bool> online = {},
                        std::optional<int> frequency = {}) {
    FriendUpdate update;
    update.set_update_type(type);
    FriendEntry* entry = update.mutable_entry();
    entry->set_name(name);
    if (status) {
        entry->set_status(*status);
    }
    if (online) {
        entry->set_online(*online);
        if (*online) {
            entry->set_gandry_id(77);
        }
    }
    if (frequency) {
        entry->set_frequency(*frequency);
    }
    return update;
}

QString table(const char* key) {
    return StringTable::text("FriendsController", key);
}

// The user "me" signed in on the loopback platform with ann, bob and cat as accepted friends,
// bob signed in too (online); the talk screen's friends list, announcement strip and listed array
// around a friends model.
class FriendsControllerTest : public ::testing::Test {
protected:
    FriendsControllerTest() : fixture(platformOptions()) {}

    void SetUp() override {
        Settings::sharedSettings().setFriendsViewOffline(false);
        Settings::sharedSettings().setIgnoreList({"cat"});
        for (const char* other : {"ann", "bob", "cat"}) {
            fixture.platform.setFriendStatus(Me, other, FRIEND_ACCEPTED);
            fixture.platform.setFriendStatus(other, Me, FRIEND_ACCEPTED);
        }
        signIn(bob, bobLog, "bob");
        ASSERT_TRUE(fixture.connect());
        const size_t from = fixture.log.statusCount();
        ASSERT_EQ(fixture.client->registerAccount(Me, "pw-me", "com.orvane.zelk", "", "udid2-me", "CET",
                                                  "en_GB", "en", 3600),
                  1);
        ASSERT_TRUE(fixture.log.waitForStatus(StatusRegistered, from));

        screen.resize(320, 480);
        alerts = new AlertsViewController(272, &screen);
        list = new UsersViewController(
            300, 10, {{150, Qt::AlignLeft}, {60, Qt::AlignLeft}, {20, Qt::AlignLeft}}, 480, &screen);
        model = std::make_unique<FriendsController>(fixture.client.get(), list, &listed);
        model->setAlertsViewController(alerts);
        NotificationCenter::defaultCenter().addObserver(&observer, Notifications::FriendsArrayChanged,
                                                        [this](const Notification&) {
                                                            ++changes;
                                                            listedAtChange = listedNames();
                                                        });
    }

    void TearDown() override {
        model.reset();
        bob.reset();
    }

    void signIn(std::unique_ptr<CDistributedGandryClient>& client, ClientTests::CCallbackLog& log,
                const std::string& name) {
        ASSERT_TRUE(ClientTests::signInAccount(client, log, fixture.platform, name, "pw-" + name));
    }

    void load(int expectedFriends) {
        model->load();
        ASSERT_TRUE(waitUntil([&] { return model->friendsArray().count() == expectedFriends; }));
    }

    // Has the platform call the client's updateFriend and waits until the model has handled it.
    void push(const FriendUpdate& update) {
        const int before = changes;
        const int connection = fixture.platform.controlConnectionOf(fixture.client->getGandryId());
        ASSERT_NE(fixture.platform.callClient(connection, "ClientGandryFriendsService", 0, update), 0u);
        ASSERT_TRUE(waitUntil([&] { return changes > before; }));
        // Exactly one notification, and it came after the lists had changed.
        QCoreApplication::processEvents();
        EXPECT_EQ(changes, before + 1);
        EXPECT_EQ(listedAtChange, listedNames());
    }

    QStringList listedNames() const {
        QStringList names;
        for (qsizetype i = 0; i < listed.count(); ++i) {
            names << listed.getParticipantAtIndex(i)->name();
        }
        return names;
    }
    // What the friends list shows, from its rows.
    QStringList shownNames() const {
        QStringList names;
        for (int i = 0; i < list->usersCount(); ++i) {
            names << list->userRow(i).at(0).text.value_or("");
        }
        return names;
    }
    int rowOf(const QString& name) const { return shownNames().indexOf(name); }

    ClientTests::CClientFixture fixture;
    std::unique_ptr<CDistributedGandryClient> bob;
    ClientTests::CCallbackLog bobLog;
    ManualTimerService clock;
    QWidget screen;
    AlertsViewController* alerts = nullptr;
    UsersViewController* list = nullptr;
    ParticipantsArray listed;
    std::unique_ptr<FriendsController> model;
    QObject observer;
    int changes = 0;
    QStringList listedAtChange;
};

TEST_F(FriendsControllerTest, ListsOnlineFriendsAndOfflineOnesOnRequest) {
    load(3);
    EXPECT_EQ(listedNames(), QStringList({"bob"}));
    EXPECT_EQ(shownNames(), QStringList({"bob"}));
    EXPECT_EQ(list->emptyListText(), table("FRIENDS_LIST_NO_FRIENDS_ONLINE"));
    EXPECT_EQ(model->acceptedFriends().size(), 3);
    EXPECT_TRUE(alerts->stackMessages().isEmpty()); // a fetch announces nothing

    model->setViewOffline(true);
    EXPECT_EQ(listedNames(), QStringList({"ann", "bob", "cat"}));
    EXPECT_EQ(shownNames(), QStringList({"ann", "bob", "cat"}));
    EXPECT_TRUE(Settings::sharedSettings().friendsViewOffline());
    EXPECT_EQ(list->emptyListText(), table("FRIENDS_LIST_NO_FRIENDS_YET"));

    // Rows: online bob in the friends colour, no frequency while untuned; offline ann and cat
    // grey with the offline indicator; cat, on the ignore list, with the ignored indicator.
    const UsersViewController::Row& ann = list->userRow(rowOf("ann"));
    const UsersViewController::Row& bobRow = list->userRow(rowOf("bob"));
    const UsersViewController::Row& cat = list->userRow(rowOf("cat"));
    EXPECT_EQ(bobRow.at(0).color, Colors::pttFriends());
    EXPECT_EQ(bobRow.at(1).text, QString(""));
    EXPECT_EQ(bobRow.at(1).image, std::nullopt);
    EXPECT_EQ(bobRow.at(2).image, std::nullopt);
    EXPECT_EQ(ann.at(0).color, Colors::pttGray());
    EXPECT_EQ(ann.at(1).text, std::nullopt);
    EXPECT_EQ(ann.at(1).image, QString("IndicatorOffline.png"));
    EXPECT_EQ(cat.at(2).image, QString("IndicatorIgnoredFriends.png"));
    EXPECT_EQ(cat.at(2).text, std::nullopt);

    model->setViewOffline(false);
    EXPECT_EQ(listedNames(), QStringList({"bob"}));
    EXPECT_EQ(shownNames(), QStringList({"bob"}));
    EXPECT_FALSE(Settings::sharedSettings().friendsViewOffline());
}

struct PushCase {
    const char* name;
    // Further relations of "me" before the fetch.
    std::vector<std::pair<const char*, FriendStatus>> relations;
    bool viewOffline;
    std::vector<FriendUpdate> pushes;
    QStringList listed;
    // The announcements, each a table key with its values.
    std::vector<std::pair<const char*, QStringList>> announcements;
};

class PushedUpdateTest : public FriendsControllerTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(PushedUpdateTest, ChangesListsAndAnnounces) {
    const PushCase& c = GetParam();
    for (const auto& [other, status] : c.relations) {
        fixture.platform.setFriendStatus(Me, other, status);
    }
    model->setViewOffline(c.viewOffline);
    load(static_cast<int>(3 + c.relations.size()));
    for (const FriendUpdate& update : c.pushes) {
        push(update);
    }
    EXPECT_EQ(listedNames(), c.listed);
    EXPECT_EQ(shownNames(), c.listed);
    QStringList expected;
    for (const auto& [key, values] : c.announcements) {
        QString message = table(key);
        for (const QString& value : values) {
            // The table's texts hold "%@" for the name and "%d" for the frequency.
            const qsizetype at = message.indexOf(value.at(0).isDigit() ? "%d" : "%@");
            message.replace(at, 2, value);
        }
        expected << message;
    }
    EXPECT_EQ(alerts->stackMessages(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PushedUpdateTest,
    ::testing::Values(PushCase{"PendingAddAnnounces",
                               {},
                               false,
                               {makeUpdate(FRIEND_UPDATE_ADD, "dan", FRIEND_PENDING, false)},
                               {"bob"},
                               {{"NOTIFICATION_USER_WANTS_FRIEND", {"dan"}}}},
                      PushCase{"PendingInFetchIsQuiet", {{"dan", FRIEND_PENDING}}, false, {}, {"bob"}, {}},
                      PushCase{"RequestedToAcceptedAnnounces",
                               {{"eve", FRIEND_REQUESTED}},
                               false,
                               {makeUpdate(FRIEND_UPDATE_UPDATE, "eve", FRIEND_ACCEPTED)},
                               {"bob"},
                               {{"NOTIFICATION_USER_NOW_FRIEND", {"eve"}}}},
                      PushCase{"BlockedToAcceptedIsQuiet",
                               {{"eve", FRIEND_BLOCKED}},
                               true,
                               {makeUpdate(FRIEND_UPDATE_UPDATE, "eve", FRIEND_ACCEPTED)},
                               {"ann", "bob", "cat", "eve"},
                               {}},
                      PushCase{"OfflineKeepsRowWhileViewingOffline",
                               {},
                               true,
                               {makeUpdate(FRIEND_UPDATE_UPDATE, "bob", std::nullopt, false)},
                               {"ann", "bob", "cat"},
                               {{"NOTIFICATION_USER_OFFLINE", {"bob"}}}},
                      PushCase{"OfflineRemovesRow",
                               {},
                               false,
                               {makeUpdate(FRIEND_UPDATE_UPDATE, "bob", std::nullopt, false)},
                               {},
                               {{"NOTIFICATION_USER_OFFLINE", {"bob"}}}},
                      PushCase{"UnchangedStatusLeavesTheOfflineCase",
                               {},
                               false,
                               {makeUpdate(FRIEND_UPDATE_UPDATE, "bob", FRIEND_ACCEPTED, false)},
                               {},
                               {{"NOTIFICATION_USER_OFFLINE", {"bob"}}}},
                      PushCase{"FrequencyAnnouncesTuned",
                               {},
                               false,
                               {makeUpdate(FRIEND_UPDATE_UPDATE, "bob", std::nullopt, std::nullopt, 7)},
                               {"bob"},
                               {{"NOTIFICATION_USER_TUNED", {"bob", "7"}}}},
                      PushCase{"OfflineWithFrequencyIsQuiet",
                               {},
                               false,
                               {makeUpdate(FRIEND_UPDATE_UPDATE, "bob", std::nullopt, false, 7)},
                               {},
                               {}},
                      PushCase{"ComingOnlineIsListed",
                               {},
                               false,
                               {makeUpdate(FRIEND_UPDATE_UPDATE, "ann", std::nullopt, true)},
                               {"ann", "bob"},
                               {}},
                      PushCase{"BlockedOnlineFriendLeavesTheList",
                               {},
                               true,
                               {makeUpdate(FRIEND_UPDATE_UPDATE, "bob", FRIEND_BLOCKED)},
                               {"ann", "cat"},
                               {}},
                      PushCase{
                          "RemoveTakesTheRow", {}, false, {makeUpdate(FRIEND_UPDATE_REMOVE, "bob")}, {}, {}},
                      PushCase{"UnknownNamesAreIgnored",
                               {},
                               false,
                               {makeUpdate(FRIEND_UPDATE_UPDATE, "zed", std::nullopt, true),
                                makeUpdate(FRIEND_UPDATE_REMOVE, "zed")},
                               {"bob"},
                               {}},
                      PushCase{"AddOfAKnownNameReplacesIt",
                               {},
                               false,
                               {makeUpdate(FRIEND_UPDATE_ADD, "ann", FRIEND_ACCEPTED, true)},
                               {"ann", "bob"},
                               {}},
                      PushCase{"NameHoldingAFormatIsShownAsGiven",
                               {},
                               false,
                               {makeUpdate(FRIEND_UPDATE_ADD, "%@%d x", FRIEND_PENDING, false)},
                               {"bob"},
                               {{"NOTIFICATION_USER_WANTS_FRIEND", {"%@%d x"}}}}),
    [](const ::testing::TestParamInfo<PushCase>& info) { return std::string(info.param.name); });

TEST_F(FriendsControllerTest, FrequencyShowsInColumnOne) {
    load(3);
    push(makeUpdate(FRIEND_UPDATE_UPDATE, "bob", std::nullopt, std::nullopt, 7));
    EXPECT_EQ(list->userRow(0).at(1).text, QString("  @007"));
    // Whispers muted for friends dim the row.
    FriendUpdate muted = makeUpdate(FRIEND_UPDATE_UPDATE, "bob");
    muted.mutable_entry()->mutable_dnd_status()->set_whisper_dnd(DND_WHISPER_MUTE_FRIENDS);
    push(muted);
    EXPECT_EQ(list->userRow(0).at(0).color, Colors::pttFriendsDimmed());
}

TEST_F(FriendsControllerTest, AFailedFetchShowsTheErrorAlert) {
    TestPlatform::CScriptedAnswer failure;
    failure.service = "GandryClientFriendsService";
    failure.method = 0;
    failure.action = TestPlatform::CScriptedAnswer::CAction::Fail;
    fixture.platform.scriptAnswer(failure);
    model->load();
    ASSERT_TRUE(waitUntil([&] { return model->errorAlert() != nullptr; }));
    EXPECT_EQ(model->errorAlert()->informativeText(), table("ERROR_FAILED_TO_FETCH_FRIENDS"));
    EXPECT_EQ(model->errorAlert()->windowTitle(), table("ALERT_ERROR_TITLE"));
    EXPECT_EQ(model->errorAlert()->numberOfButtons(), 1);
    EXPECT_EQ(model->friendsArray().count(), 0);
    EXPECT_EQ(listed.count(), 0);
}

TEST_F(FriendsControllerTest, DisconnectionEmptiesTheLists) {
    load(3);
    model->setViewOffline(true);
    NotificationCenter::defaultCenter().postNotification(Notifications::GandryDisconnected);
    EXPECT_EQ(model->friendsArray().count(), 0);
    EXPECT_EQ(listed.count(), 0);
    EXPECT_EQ(list->usersCount(), 0);
    EXPECT_EQ(list->getSelectedUserIndex(), -1);
}

TEST_F(FriendsControllerTest, ShoutOutAsksTheServerForTheFriend) {
    load(3);
    model->setViewOffline(true);
    const FriendPointer ann = model->acceptedFriends().first();
    ASSERT_EQ(ann->name(), "ann");
    model->sendShoutout(ann);
    ASSERT_TRUE(waitUntil(
        [&] { return !ClientTests::requestsAt(fixture.platform, "GandryClientFriendsService", 9).empty(); }));
    FriendRequest request;
    ASSERT_TRUE(request.ParseFromString(
        ClientTests::requestsAt(fixture.platform, "GandryClientFriendsService", 9).front().rpc.payload));
    EXPECT_EQ(request.username(), "ann");
}

// A fetch that cannot be sent shows the error alert, and leaves no callback behind (the
// sanitizer's leak check at the end of the program).
TEST(FriendsControllerSendTest, AFetchThatCannotBeSentShowsTheErrorAlert) {
    ClientTests::CClientFixture fixture(platformOptions());
    auto owned = std::make_unique<ClientTests::CRefusingClient>();
    ClientTests::CRefusingClient& client = *owned;
    fixture.useClient(std::move(owned));
    ASSERT_TRUE(fixture.connect());
    QWidget screen;
    ParticipantsArray listed;
    auto* list = new UsersViewController(
        300, 10, {{150, Qt::AlignLeft}, {60, Qt::AlignLeft}, {20, Qt::AlignLeft}}, 480, &screen);
    FriendsController model(&client, list, &listed);
    client.refuse = true;
    model.load();
    client.refuse = false;
    ASSERT_NE(model.errorAlert(), nullptr);
    EXPECT_EQ(model.errorAlert()->informativeText(), table("ERROR_FAILED_TO_FETCH_FRIENDS"));
    EXPECT_EQ(model.friendsArray().count(), 0);
}

TEST_F(FriendsControllerTest, AnUpdateForAGoneModelIsDropped) {
    load(3);
    model.reset();
    const int connection = fixture.platform.controlConnectionOf(fixture.client->getGandryId());
    const uint32_t call = fixture.platform.callClient(connection, "ClientGandryFriendsService", 0,
                                                      makeUpdate(FRIEND_UPDATE_REMOVE, "bob"));
    // The client answers the server at once; the posted update finds no model and is dropped.
    EXPECT_TRUE(fixture.platform.waitForClientAnswer(connection, call, std::chrono::seconds(30)).has_value());
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
}

} // namespace
