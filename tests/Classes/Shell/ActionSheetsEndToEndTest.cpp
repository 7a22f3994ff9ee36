// The talk screen's action sheets with the whole app against the loopback platform: a second user
// signed in on a client of their own, the entries chosen on the real sheets, and what the control
// server receives for each; the shout-out, the do-not-disturb choices, the vote-out offer, sign-out,
// and the entries that come too late (the participant gone, the frequency or the admin role lost).
#include "Classes/Audio/AUAudioController.h"
#include "Classes/Channel/FeaturedChannelsViewController.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/Friend.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Social/ManageFriendsViewController.h"
#include "Classes/Social/RemoveIgnoresViewController.h"
#include "Classes/Talk/MainActionSheetsController.h"
#include "Classes/Talk/UsersViewController.h"
#include "QXAudio/CAUPlayer.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tests/Client/ClientTestSupport.h"

#include "AddFrequencyKeyRequest.pb.h"
#include "AdminVoteoutRequest.pb.h"
#include "FrequencyBanParticipant.pb.h"
#include "FriendRequest.pb.h"
#include "RemoveChannelAdminsRequest.pb.h"
#include "SetAdminRequest.pb.h"
#include "SetDndStatusRequest.pb.h"
#include "TuneRequest.pb.h"
#include "WhisperIgnoreParticipantRequest.pb.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TestPlatform::CTranscriptEntry;

constexpr const char* kChannel = "ClientServerService";
constexpr const char* kAdmin = "ClientGandryAdminService";
constexpr const char* kFriends = "GandryClientFriendsService";
constexpr const char* kBans = "GandryClientFrequencyBanListService";
constexpr const char* kKeys = "GandryClientFrequencyLocksService";

template <class T>
T parsed(const std::string& payload) {
    T message;
    message.ParseFromString(payload);
    return message;
}

QString viewText(const char* key) { return StringTable::text(QStringLiteral("MainViewController"), QString::fromLatin1(key)); }

class ActionSheetsTest : public ::testing::Test {
protected:
    static TestPlatform::CPlatformOptions options() {
        TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
        options.accounts.addAccount("carol", "secret");
        return options;
    }

    ActionSheetsTest() : fixture(options()) {
        ParticipantDndStatus open;
        open.set_public_dnd(DND_PUBLIC_MUTE_NONE);
        open.set_whisper_dnd(DND_WHISPER_MUTE_NONE);
        Settings::sharedSettings().setDNDStatus(open);
        Settings::sharedSettings().setFriendsViewOffline(false);
    }

    void TearDown() override { other.reset(); }

    // The other user signs in on a client of their own and tunes to the frequency.
    bool join(const std::string& name, uint32_t frequency = 100) {
        if (!ClientTests::signInAccount(other, otherLog, fixture.platform, name, "secret")) {
            return false;
        }
        const size_t from = otherLog.statusCount();
        return other->tuneToFrequency(frequency) == 1 && otherLog.waitForStatus(StatusTuned, from);
    }

    // Signs alice in with bob on the frequency, and waits until her whisper list shows him.
    bool signInWithBob(uint32_t bobsFrequency = 100) {
        if (!fixture.signIn("alice") || !join("bob", bobsFrequency)) {
            return false;
        }
        return bobsFrequency != 100 || fixture.waitUntil([this] { return rowOf("bob") >= 0; });
    }

    MainViewController* screen() const { return fixture.screen(); }
    MainActionSheetsController* sheets() const { return screen()->actionSheetsController(); }
    int rowOf(const QString& name) const { return static_cast<int>(screen()->channelUsersArray().getParticipantIndexWithName(name)); }

    void openWhisperSheetOn(const QString& name) {
        const int row = rowOf(name);
        ASSERT_GE(row, 0);
        screen()->whisperList()->selectIndexAnimated(row, false);
        screen()->usersTouchGestureMade(screen()->whisperList());
        ASSERT_NE(sheets(), nullptr);
    }

    // Chooses the entry on the sheet on show, as the user would.
    bool choose(std::int32_t type) {
        if (sheets() == nullptr || sheets()->shownSheet() == nullptr) {
            return false;
        }
        const auto& buttons = sheets()->currentButtons();
        for (int index = 0; index < MainActionSheetsController::maximumButtons; ++index) {
            if (buttons[index] == type) {
                sheets()->shownSheet()->clickButtonAtIndex(index);
                return true;
            }
        }
        return false;
    }

    std::vector<CTranscriptEntry> requests(const char* service, uint32_t method) const {
        return ClientTests::requestsAt(fixture.platform, service, method);
    }

    // Waits for a request of the method past the first `before`, and answers its payload.
    std::string waitForRequest(const char* service, uint32_t method, size_t before) {
        std::string payload;
        fixture.waitUntil([&] {
            const auto found = requests(service, method);
            if (found.size() > before) {
                payload = found[before].rpc.payload;
                return true;
            }
            return false;
        });
        return payload;
    }

    // Lets the screen and the platform work a while and then counts the requests of the method:
    // what "nothing is sent" is checked against. The client's own keep-alive carries the round.
    size_t settledCount(const char* service, uint32_t method) {
        const size_t before = requests(kChannel, 8).size();
        screen()->gandryClient()->setDndStatus(ParticipantDndStatus());
        waitForRequest(kChannel, 8, before);
        return requests(service, method).size();
    }

    TalkScreenFixture fixture;
    std::unique_ptr<CDistributedGandryClient> other;
    ClientTests::CCallbackLog otherLog;
};

// What each entry of the owner's sheets on bob sends to the platform.
TEST_F(ActionSheetsTest, EachEntryOnAParticipantReachesThePlatform) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> path;
        const char* service;
        uint32_t method;
        std::function<void(const std::string& payload, uint32_t bobsId)> check;
    };
    const auto friendNamed = [](const std::string& payload, uint32_t) {
        EXPECT_EQ(parsed<FriendRequest>(payload).username(), "bob");
    };
    const Case cases[] = {
        {"ignore", {ACTION_SHEET_ADD_IGNORE}, kChannel, 6,
         [](const std::string& payload, uint32_t) {
             EXPECT_EQ(parsed<WhisperIgnoreParticipantRequest>(payload).participant_name(), "bob");
             EXPECT_EQ(Settings::sharedSettings().ignoreList().value_or(QStringList()), QStringList{"bob"});
         }},
        {"stop ignoring", {ACTION_SHEET_REMOVE_IGNORE}, kChannel, 7,
         [](const std::string&, uint32_t) {
             EXPECT_TRUE(Settings::sharedSettings().ignoreList().value_or(QStringList()).isEmpty());
         }},
        {"add as friend", {ACTION_SHEET_ADD_FRIEND}, kFriends, 1, friendNamed},
        {"give a key", {ACTION_SHEET_ADMIN_CONTROLS, ACTION_SHEET_GIVE_KEY}, kKeys, 4,
         [](const std::string& payload, uint32_t) {
             EXPECT_EQ(parsed<AddFrequencyKeyRequest>(payload).participant_name(), "bob");
         }},
        {"make admin", {ACTION_SHEET_ADMIN_CONTROLS, ACTION_SHEET_MAKE_PERM_ADMIN}, kAdmin, 1,
         [](const std::string& payload, uint32_t bobsId) {
             const auto request = parsed<SetAdminRequest>(payload);
             EXPECT_EQ(request.participant_id(), bobsId);
             EXPECT_EQ(request.admin_status(), ADMIN_FREQUENCY_PERM);
         }},
    };
    fixture.platform.seedAdmin(100, "alice", ADMIN_FREQUENCY_OWNER);
    ASSERT_TRUE(signInWithBob());
    const uint32_t bobsId = other->getGandryId();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "stop ignoring") {
            Settings::sharedSettings().setIgnoreList(QStringList{"bob"});
        }
        const size_t before = requests(c.service, c.method).size();
        openWhisperSheetOn(QStringLiteral("bob"));
        for (const std::int32_t type : c.path) {
            ASSERT_TRUE(choose(type)) << "entry " << type;
        }
        if (sheets() && sheets()->currentButtons()[0] != ACTION_SHEET_NONE && screen()->actionAlert() &&
            screen()->actionAlert()->isVisible() && screen()->actionAlert()->numberOfButtons() == 2) {
            screen()->actionAlert()->clickButtonAtIndex(1); // the confirmation's yes
        }
        const std::string payload = waitForRequest(c.service, c.method, before);
        ASSERT_FALSE(payload.empty() && requests(c.service, c.method).size() <= before);
        c.check(payload, bobsId);
    }
    // The key change has the keys model fetch the owner's keys again.
    const size_t fetches = requests(kKeys, 2).size();
    openWhisperSheetOn(QStringLiteral("bob"));
    ASSERT_TRUE(choose(ACTION_SHEET_ADMIN_CONTROLS));
    ASSERT_TRUE(choose(ACTION_SHEET_GIVE_KEY) || choose(ACTION_SHEET_REVOKE_KEY));
    waitForRequest(kKeys, 2, fetches);
    EXPECT_GT(requests(kKeys, 2).size(), fetches);
}

// The entries the sheets offer only in some states, performed through the screen directly.
TEST_F(ActionSheetsTest, TheRestOfTheParticipantEntriesReachThePlatform) {
    struct Case {
        const char* name;
        std::int32_t type;
        const char* service;
        uint32_t method;
        std::function<void(const std::string& payload, uint32_t bobsId)> check;
    };
    const auto adminVote = [](const std::string& payload, uint32_t bobsId) {
        EXPECT_EQ(parsed<AdminVoteoutRequest>(payload).gandry_id(), bobsId);
    };
    const Case cases[] = {
        {"admin vote-out", ACTION_SHEET_ADMIN_VOTE_OUT, kAdmin, 2, adminVote},
        {"vote in", ACTION_SHEET_VOTE_IN, kAdmin, 3, adminVote},
        {"take temporary admin", ACTION_SHEET_TAKE_TEMP_ADMIN, kAdmin, 0,
         [](const std::string& payload, uint32_t bobsId) {
             const auto request = parsed<SetAdminRequest>(payload);
             EXPECT_EQ(request.participant_id(), bobsId);
             EXPECT_EQ(request.admin_status(), ADMIN_NONE);
         }},
        {"take admin", ACTION_SHEET_TAKE_PERM_ADMIN, kAdmin, 5,
         [](const std::string& payload, uint32_t) {
             const auto request = parsed<RemoveChannelAdminsRequest>(payload);
             ASSERT_EQ(request.admins_size(), 1);
             EXPECT_EQ(request.admins(0).username(), "bob");
         }},
        {"revoke a key", ACTION_SHEET_REVOKE_KEY, kKeys, 5, [](const std::string&, uint32_t) {}},
        {"block", ACTION_SHEET_BLOCK_FRIEND, kFriends, 4,
         [](const std::string& payload, uint32_t) { EXPECT_EQ(parsed<FriendRequest>(payload).username(), "bob"); }},
        {"unblock", ACTION_SHEET_UNBLOCK_FRIEND, kFriends, 5,
         [](const std::string& payload, uint32_t) { EXPECT_EQ(parsed<FriendRequest>(payload).username(), "bob"); }},
        // Last: the ban takes bob off the frequency.
        {"ban", ACTION_SHEET_FREQUENCY_BAN, kBans, 0,
         [](const std::string& payload, uint32_t bobsId) {
             EXPECT_EQ(parsed<FrequencyBanParticipantRequest>(payload).gandry_id(), bobsId);
         }},
    };
    fixture.platform.seedAdmin(100, "alice", ADMIN_FREQUENCY_OWNER);
    ASSERT_TRUE(signInWithBob());
    const uint32_t bobsId = other->getGandryId();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = requests(c.service, c.method).size();
        openWhisperSheetOn(QStringLiteral("bob"));
        screen()->mainActionSheetButtonPressedType(c.type);
        const std::string payload = waitForRequest(c.service, c.method, before);
        ASSERT_GT(requests(c.service, c.method).size(), before);
        c.check(payload, bobsId);
    }
}

TEST_F(ActionSheetsTest, MakingATemporaryAdminWaitsForTheYesAndForATunedFrequency) {
    fixture.platform.seedAdmin(100, "alice", ADMIN_FREQUENCY_TEMP);
    ASSERT_TRUE(signInWithBob());
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer == 1 ? "yes" : "no");
        const size_t before = requests(kAdmin, 0).size();
        openWhisperSheetOn(QStringLiteral("bob"));
        ASSERT_TRUE(choose(ACTION_SHEET_TEMP_ADMIN_CONTROLS));
        ASSERT_TRUE(choose(ACTION_SHEET_MAKE_TEMP_ADMIN));
        AlertView* confirmation = screen()->actionAlert();
        ASSERT_NE(confirmation, nullptr);
        EXPECT_EQ(confirmation->informativeText(), viewText("ALERT_MAKE_ADMIN_CONFIRM_BODY").replace("%@", "bob"));
        EXPECT_EQ(settledCount(kAdmin, 0), before) << "nothing before the answer";
        confirmation->clickButtonAtIndex(answer);
        if (answer == 1) {
            const auto request = parsed<SetAdminRequest>(waitForRequest(kAdmin, 0, before));
            EXPECT_EQ(request.participant_id(), other->getGandryId());
            EXPECT_EQ(request.admin_status(), ADMIN_FREQUENCY_TEMP);
        } else {
            EXPECT_EQ(settledCount(kAdmin, 0), before);
        }
    }

    // Answered yes after the frequency stopped being tuned: nothing is sent.
    const size_t before = requests(kAdmin, 0).size();
    openWhisperSheetOn(QStringLiteral("bob"));
    ASSERT_TRUE(choose(ACTION_SHEET_TEMP_ADMIN_CONTROLS));
    ASSERT_TRUE(choose(ACTION_SHEET_MAKE_TEMP_ADMIN));
    TestPlatform::CScriptedAnswer heldTune;
    heldTune.service = kChannel;
    heldTune.method = 0;
    heldTune.action = TestPlatform::CScriptedAnswer::CAction::NeverAnswer;
    fixture.platform.scriptAnswer(heldTune);
    screen()->tuneToFrequency(321);
    ASSERT_TRUE(fixture.waitUntil([&] { return screen()->gandryStatus() != StatusTuned; }));
    screen()->actionAlert()->clickButtonAtIndex(1);
    EXPECT_EQ(requests(kAdmin, 0).size(), before);
}

TEST_F(ActionSheetsTest, AnEntryForAParticipantWhoLeftOrAVoteInWithoutAdminRoleSendsNothing) {
    ASSERT_TRUE(signInWithBob());
    openWhisperSheetOn(QStringLiteral("bob"));
    const uint32_t bobsId = other->getGandryId();
    // Vote-in is for admins; alice is none.
    const size_t votesIn = requests(kAdmin, 3).size();
    screen()->mainActionSheetButtonPressedType(ACTION_SHEET_VOTE_IN);
    // Bob leaves; the sheet's entries about him then do nothing.
    other.reset();
    ASSERT_TRUE(fixture.waitUntil([&] { return screen()->channelUsersArray().getParticipantIndexWithId(bobsId) < 0; }));
    const size_t ignores = requests(kChannel, 6).size();
    const size_t friendRequests = requests(kFriends, 1).size();
    screen()->mainActionSheetButtonPressedType(ACTION_SHEET_ADD_IGNORE);
    screen()->mainActionSheetButtonPressedType(ACTION_SHEET_ADD_FRIEND);
    EXPECT_EQ(screen()->actionAlert(), nullptr) << "no friend-request alert for nobody";
    EXPECT_TRUE(Settings::sharedSettings().ignoreList().value_or(QStringList()).isEmpty());
    EXPECT_EQ(settledCount(kChannel, 6), ignores);
    EXPECT_EQ(requests(kFriends, 1).size(), friendRequests);
    EXPECT_EQ(requests(kAdmin, 3).size(), votesIn);
}

TEST_F(ActionSheetsTest, AddingAFriendAlertsAndVoteOutIsOfferedOnlyWithoutAnAdminTunedIn) {
    ASSERT_TRUE(signInWithBob());
    const size_t before = requests(kFriends, 1).size();
    openWhisperSheetOn(QStringLiteral("bob"));
    EXPECT_EQ(sheets()->currentButtons()[0], ACTION_SHEET_VOTE_OUT);
    ASSERT_TRUE(choose(ACTION_SHEET_ADD_FRIEND));
    EXPECT_EQ(parsed<FriendRequest>(waitForRequest(kFriends, 1, before)).username(), "bob");
    ASSERT_NE(screen()->actionAlert(), nullptr);
    EXPECT_EQ(screen()->actionAlert()->informativeText(), viewText("ALERT_ADD_FRIEND_BODY").replace("%@", "bob"));
    screen()->actionAlert()->clickButtonAtIndex(0);

    // Bob becomes an admin of the frequency: nobody is offered the ordinary vote-out any more.
    EXPECT_TRUE(screen()->isVoteOutAvailable());
    screen()->updateChannelParticipantAdmin(
        {{QStringLiteral("ID"), QVariant::fromValue<qulonglong>(other->getGandryId())}, {QStringLiteral("ADMIN"), 2}});
    EXPECT_FALSE(screen()->isVoteOutAvailable());
    openWhisperSheetOn(QStringLiteral("bob"));
    for (const std::int32_t type : sheets()->currentButtons()) {
        EXPECT_NE(type, ACTION_SHEET_VOTE_OUT);
    }
}

TEST_F(ActionSheetsTest, AShoutOutGoesOnlyToAFriendWhoIsStillOffline) {
    for (const char* name : {"bob", "carol"}) {
        fixture.platform.setFriendStatus("alice", name, 3);
        fixture.platform.setFriendStatus(name, "alice", 3);
    }
    Settings::sharedSettings().setFriendsViewOffline(true);
    ASSERT_TRUE(signInWithBob(200));
    const ParticipantsArray& friends = screen()->friendsUsersArray();
    ASSERT_TRUE(fixture.waitUntil([&] {
        const auto bob = qSharedPointerDynamicCast<Friend>(friends.getParticipantAtIndex(friends.getParticipantIndexWithName("bob")));
        return friends.getParticipantIndexWithName("carol") >= 0 && bob && bob->online();
    }));
    struct Case {
        const char* name;
        bool sent;
        const char* body;
    };
    const Case cases[] = {{"carol", true, "ALERT_SHOUTOUT_SENT_BODY"}, {"bob", false, "ALERT_SHOUTOUT_FAILED_ONLINE_BODY"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = requests(kFriends, 9).size();
        screen()->friendsList()->selectIndexAnimated(static_cast<int>(friends.getParticipantIndexWithName(c.name)), false);
        screen()->mainActionSheetButtonPressedType(ACTION_SHEET_FRIEND_SHOUTOUT);
        ASSERT_NE(screen()->actionAlert(), nullptr);
        EXPECT_EQ(screen()->actionAlert()->informativeText(),
                  viewText(c.body).replace("%@", QString::fromLatin1(c.name)));
        screen()->actionAlert()->clickButtonAtIndex(0);
        if (c.sent) {
            EXPECT_EQ(parsed<FriendRequest>(waitForRequest(kFriends, 9, before)).username(), "carol");
        } else {
            EXPECT_EQ(settledCount(kFriends, 9), before);
        }
    }

    // Tuning to a friend goes to the friend's frequency.
    const size_t tunes = requests(kChannel, 0).size();
    screen()->friendsList()->selectIndexAnimated(static_cast<int>(friends.getParticipantIndexWithName("bob")), false);
    screen()->usersTouchGestureMade(screen()->friendsList());
    ASSERT_TRUE(choose(ACTION_SHEET_FRIEND_TUNE));
    EXPECT_EQ(parsed<TuneRequest>(waitForRequest(kChannel, 0, tunes)).frequency(), 200u);

    // A swipe on the friends list shows or hides the offline friends; on another list it does nothing.
    FriendsController* model = screen()->friendsController();
    screen()->usersSwipeGestureMade(screen()->whisperList());
    EXPECT_TRUE(model->viewOffline());
    screen()->usersSwipeGestureMade(screen()->friendsList());
    EXPECT_FALSE(model->viewOffline());
    EXPECT_LT(friends.getParticipantIndexWithName("carol"), 0);
}

TEST_F(ActionSheetsTest, TheAudioSheetsChoicesStoreAndSendTheDoNotDisturbState) {
    struct Step {
        std::int32_t entry;
        int publicDnd;
        int whisperDnd;
        const char* text;
    };
    const Step steps[] = {
        {ACTION_SHEET_MUTE_FRIENDS_WHISPER, DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_FRIENDS, "FRIENDS_WHISPER_MUTE_ON"},
        {ACTION_SHEET_MUTE_WHISPER, DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE, "ALL_WHISPER_MUTE_ON"},
        {ACTION_SHEET_UNMUTE_WHISPER, DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_FRIENDS, "FRIENDS_WHISPER_MUTE_ON"},
        {ACTION_SHEET_MUTE_WHISPER, DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE, "ALL_WHISPER_MUTE_ON"},
        {ACTION_SHEET_UNMUTE_FRIENDS_WHISPER, DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_CHANNEL, "CHANNEL_WHISPER_MUTE_ON"},
        {ACTION_SHEET_UNMUTE_WHISPER, DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_NONE, nullptr},
        {ACTION_SHEET_MUTE_PUBLIC, DND_PUBLIC_MUTE, DND_WHISPER_MUTE_NONE, "PUBLIC_MUTE_ON"},
        {ACTION_SHEET_MUTE_WHISPER, DND_PUBLIC_MUTE, DND_WHISPER_MUTE_CHANNEL, "PUBLIC_AND_CHANNEL_WHISPER_MUTE_ON"},
        {ACTION_SHEET_UNMUTE_PUBLIC, DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_CHANNEL, "CHANNEL_WHISPER_MUTE_ON"},
    };
    ASSERT_TRUE(fixture.signIn("alice"));
    for (const Step& step : steps) {
        SCOPED_TRACE(MainActionSheetsController::entryKey(step.entry).toStdString());
        const size_t before = requests(kChannel, 8).size();
        screen()->audioControlButtonPressed();
        ASSERT_TRUE(choose(step.entry));
        const ParticipantDndStatus stored = Settings::sharedSettings().DNDStatus();
        EXPECT_EQ(stored.public_dnd(), step.publicDnd);
        EXPECT_EQ(stored.whisper_dnd(), step.whisperDnd);
        // The platform receives the new state (a status sent at the tune may come first).
        EXPECT_TRUE(fixture.waitUntil([&] {
            const auto sent = requests(kChannel, 8);
            return std::any_of(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), [&](const CTranscriptEntry& entry) {
                const auto request = parsed<SetDndStatusRequest>(entry.rpc.payload);
                return request.dnd_status().public_dnd() == step.publicDnd &&
                       request.dnd_status().whisper_dnd() == step.whisperDnd;
            });
        }));
        EXPECT_EQ(screen()->doNotDisturbLabel()->text(), step.text ? viewText(step.text) : QString());
    }

    // No sheet mutes all three; a stored state that does shows so and mutes both players.
    ParticipantDndStatus everything;
    everything.set_public_dnd(DND_PUBLIC_MUTE);
    everything.set_whisper_dnd(DND_WHISPER_MUTE);
    Settings::sharedSettings().setDNDStatus(everything);
    screen()->updateDNDStatus();
    EXPECT_EQ(screen()->doNotDisturbLabel()->text(), viewText("PUBLIC_AND_ALL_WHISPER_MUTE_ON"));
    ASSERT_NE(screen()->audioController()->getFloorPlayer(), nullptr);
    ASSERT_NE(screen()->audioController()->getWhisperPlayer(), nullptr);
    EXPECT_TRUE(screen()->audioController()->getFloorPlayer()->isMuted());
    EXPECT_TRUE(screen()->audioController()->getWhisperPlayer()->isMuted());

    // The volume entry opens the output volume dialog; its slider sets the players' gain.
    screen()->audioControlButtonPressed();
    ASSERT_TRUE(choose(ACTION_SHEET_AUDIO_CONTROL));
    ASSERT_NE(screen()->volumeDialog(), nullptr);
    EXPECT_TRUE(screen()->volumeDialog()->isVisible());
}

TEST_F(ActionSheetsTest, AGuestsAudioChoicesSendNothingAndShowNoText) {
    ASSERT_TRUE(fixture.signInAsGuest());
    const size_t before = requests(kChannel, 8).size();
    screen()->audioControlButtonPressed();
    ASSERT_TRUE(choose(ACTION_SHEET_MUTE_PUBLIC));
    EXPECT_TRUE(screen()->doNotDisturbLabel()->text().isEmpty());
    // The guest's own check of the round (settledCount sends one status itself).
    EXPECT_EQ(settledCount(kChannel, 8), before + 1);
}

TEST_F(ActionSheetsTest, TheMenuEntriesOpenTheirScreensSignOutAndCancelReleases) {
    ASSERT_TRUE(fixture.signIn("alice"));
    RootViewController* root = fixture.delegate->rootViewController();
    struct Case {
        const char* name;
        std::int32_t entry;
        std::function<bool(QWidget*)> isExpected;
    };
    const Case cases[] = {
        {"channels", ACTION_SHEET_CHANNELS_LIST,
         [](QWidget* shown) { return qobject_cast<FeaturedChannelsViewController*>(shown) != nullptr; }},
        {"ignore list", ACTION_SHEET_WHISPER_IGNORE_LIST,
         [](QWidget* shown) {
             auto* flipside = qobject_cast<FlipsideViewController*>(shown);
             return flipside && qobject_cast<RemoveIgnoresViewController*>(flipside->currentViewController());
         }},
        {"manage friends", ACTION_SHEET_MANAGE_FRIENDS,
         [](QWidget* shown) { return qobject_cast<ManageFriendsViewController*>(shown) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen()->mainActionSheetButtonPressedType(c.entry);
        QWidget* shown = ModalPresentation::presentedViewController(root);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(c.isExpected(shown));
        ModalPresentation::dismiss(shown, false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Cancel releases the sheets' controller.
    screen()->frequencyTouchGestureMade();
    QPointer<MainActionSheetsController> opened = sheets();
    ASSERT_FALSE(opened.isNull());
    ASSERT_TRUE(choose(ACTION_SHEET_CANCEL));
    EXPECT_EQ(sheets(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(opened.isNull());

    // Sign out, from the "more" sheet of the frequency display with nobody on the floor. A report
    // of the ended session still on its way (here: the floor's end, which shows the public view)
    // comes before the client's own report of the disconnection: a sign-out is no lost
    // connection, and no countdown to sign in again follows it.
    screen()->frequencyTouchGestureMade();
    ASSERT_EQ(sheets()->currentButtons()[3], ACTION_SHEET_SIGN_OUT);
    ASSERT_TRUE(choose(ACTION_SHEET_SIGN_OUT));
    screen()->switchToPublicState();
    ASSERT_TRUE(fixture.waitUntil(
        [&] { return fixture.screen() == nullptr && fixture.delegate->navigationController() != nullptr; }));
    EXPECT_TRUE(Settings::sharedSettings().password().isEmpty());
    QTest::qWait(300);
    EXPECT_EQ(fixture.delegate->rootViewController()->findChild<QObject*>(QStringLiteral("networkReconnectionAlert")),
              nullptr);
}

TEST_F(ActionSheetsTest, TheFeaturedChannelsShowOnceOnTheFirstPublicRenderingAfterInstallation) {
    Settings::sharedSettings().setInstallationFirstRun(true);
    ASSERT_TRUE(fixture.signIn("alice"));
    RootViewController* root = fixture.delegate->rootViewController();
    auto* featured = qobject_cast<FeaturedChannelsViewController*>(ModalPresentation::presentedViewController(root));
    ASSERT_NE(featured, nullptr);
    EXPECT_EQ(featured->selectedSegment(), FeaturedChannelsViewController::SegmentPopular);
    EXPECT_FALSE(Settings::sharedSettings().installationFirstRun());
    ModalPresentation::dismiss(featured, false);
    screen()->switchToPublicState();
    EXPECT_EQ(ModalPresentation::presentedViewController(root), nullptr);
}

} // namespace
