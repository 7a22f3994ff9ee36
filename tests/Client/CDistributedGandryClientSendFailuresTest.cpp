// Every outgoing operation of the client whose send fails: the text it logs, the statuses and
// sub-statuses it reports, its result, and the state it leaves (what was under way goes on as
// if the failed call had not been made).

#include "ParticipantDndStatus.pb.h"
#include "tests/Client/RefusingClient.h"
#include "tests/Client/TalkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ClientTests;

namespace {

// Alice, whose sends can be refused, and Bob: accounts, friends, both tuned to 100.
struct CRefusedTalk {
    CRefusedTalk() : fixture(accountOptions()) {
        alice = fixture.add();
        auto owned = std::make_unique<CRefusingClient>();
        refusing = owned.get();
        alice->useClient(std::move(owned));
        // Late answers are waited for however loaded the machine, and no keep-alive round
        // runs into a refusal of its own.
        CDistributedGandryClient::CTimeouts timeouts;
        timeouts.floorMilliseconds = 30000;
        timeouts.whisperMilliseconds = 30000;
        timeouts.keepaliveIntervalMilliseconds = 0;
        alice->client->setTimeouts(timeouts);
        ready = alice->signIn("alice", "secret") && alice->tune(100);
        bob = fixture.tuned(100, "bob");
        ready = ready && bob != nullptr && makeFriends(fixture, *alice, "alice", *bob, "bob");
    }

    CDistributedGandryClient& client() { return *alice->client; }
    uint32_t bobId() const { return bob->client->getGandryId(); }
    // The platform answers the next call of the method only after a while, so that the client
    // is still waiting for it when the test acts.
    void answerLate(const char* service, int method) { fixture.platform.scriptAnswer(lateAnswer(service, method)); }
    // Waits for the sub-status reported after the count-th report.
    bool waitForSubStatus(int subStatus, size_t from) { return alice->waitFor("subStatus", subStatus, from); }
    // The own floor or whisper, granted, with the transport accepting.
    bool granted(const std::function<int()>& request, int subStatus) {
        const size_t from = alice->count();
        return request() == 1 && waitForSubStatus(subStatus, from);
    }
    int sendVoice(bool floor) {
        auto packet = voicePacket(++sequence, "voice");
        return floor ? client().sendFloorMediaPacket(packet.get()) : client().sendWhisperMediaPacket(packet.get());
    }

    CTalkFixture fixture;
    CTalker* alice = nullptr;
    CTalker* bob = nullptr;
    CRefusingClient* refusing = nullptr;
    bool ready = false;
    uint32_t sequence = 0;
};

struct CRow {
    const char* what;
    // With the transport accepting: what is under way when the send fails.
    std::function<void(CRefusedTalk&)> before;
    // The operation whose send fails.
    std::function<int(CRefusedTalk&)> act;
    int result;
    // What the operation logs (its text, the exception's message after it).
    std::vector<std::string> logged;
    // What it reports through the callbacks, in order.
    std::vector<std::string> reports;
    // With the transport accepting again: the state is as before the call, and ends idle.
    std::function<void(CRefusedTalk&)> after;
};

std::string refused(const std::string& text) {
    return "NTC: " + text + "Exception: Transport refused";
}

const char* const mediaRefused = "NTC: Unable to send media packet MediaPacket(sourceId=";

void nothing(CRefusedTalk&) {}

// The own floor or whisper is still what it was: granted and sending voice; it is released.
std::function<void(CRefusedTalk&)> stillGranted(int subStatus, bool floor, std::function<int(CDistributedGandryClient&)> release) {
    return [=](CRefusedTalk& talk) {
        EXPECT_EQ(subStatus, talk.client().getSubStatus());
        EXPECT_EQ(1, talk.sendVoice(floor));
        const size_t from = talk.alice->count();
        EXPECT_EQ(1, release(talk.client()));
        EXPECT_EQ((std::vector<std::string>{"subStatus 0"}), talk.alice->sequence(from));
    };
}

// The pending request is still pending: its late grant is taken, and then released.
std::function<void(CRefusedTalk&)> stillPending(int grantedSubStatus, bool floor,
                                                std::function<int(CDistributedGandryClient&)> release) {
    return [=](CRefusedTalk& talk) {
        const size_t from = talk.alice->count();
        ASSERT_TRUE(talk.waitForSubStatus(grantedSubStatus, from));
        stillGranted(grantedSubStatus, floor, release)(talk);
    };
}

std::function<void(CRefusedTalk&)> idleAfter() {
    return [](CRefusedTalk& talk) { EXPECT_EQ(SubStatusIdle, talk.client().getSubStatus()); };
}

std::function<void(CRefusedTalk&)> tunedAgain(uint32_t frequency) {
    return [=](CRefusedTalk& talk) {
        EXPECT_EQ(StatusTuningFailed, talk.client().getStatus());
        EXPECT_EQ(frequency, talk.client().getCurrentFrequency());
        ASSERT_TRUE(talk.alice->tune(frequency));
    };
}

// Before the failure: the request sent, its answer held back by the platform.
std::function<void(CRefusedTalk&)> pendingLate(const char* service, int method,
                                               std::function<int(CRefusedTalk&)> request) {
    return [=](CRefusedTalk& talk) {
        talk.answerLate(service, method);
        ASSERT_EQ(1, request(talk));
    };
}

// Before the failure: the request granted.
std::function<void(CRefusedTalk&)> grantedBy(std::function<int(CRefusedTalk&)> request, int subStatus) {
    return [=](CRefusedTalk& talk) { ASSERT_TRUE(talk.granted([&] { return request(talk); }, subStatus)); };
}

int requestFloor(CRefusedTalk& talk) { return talk.client().requestFloor(); }
int requestWhisper(CRefusedTalk& talk) { return talk.client().requestWhisper(talk.bobId()); }
int requestFriendWhisper(CRefusedTalk& talk) { return talk.client().requestFriendWhisper(talk.bobId()); }
int requestOffline(CRefusedTalk& talk) { return talk.client().requestOfflineFriendWhisper("bob"); }

int releaseFloor(CDistributedGandryClient& client) { return client.releaseFloor(); }
int releaseWhisper(CDistributedGandryClient& client) { return client.releaseWhisper(); }
int releaseFriendWhisper(CDistributedGandryClient& client) { return client.releaseFriendWhisper(); }
int releaseOffline(CDistributedGandryClient& client) { return client.releaseOfflineFriendWhisper(); }

} // namespace

TEST(CDistributedGandryClientSendFailures, EachOperationLogsReportsAndKeepsWhatWasUnderWay) {
    const char* const friends = "GandryClientFriendsService";
    const char* const channel = "ClientServerService";
    const char* const recording = "GandryClientAudioRecordingService";
    const std::vector<CRow> rows = {
        // The floor.
        {"floor request", nothing, requestFloor, 0,
         {refused("Failed to send RequestFloorMessage: ")}, {"subStatus 1", "subStatus 0"}, idleAfter()},
        {"floor cancel",
         pendingLate("BroadcastClientService", 2, requestFloor),
         [](CRefusedTalk& t) { return t.client().cancelFloorRequest(); }, 0,
         {refused("Failed to send cancel/ReleaseFloorMessage: ")}, {},
         stillPending(SubStatusFloorGranted, true, releaseFloor)},
        {"floor release", grantedBy(requestFloor, 2),
         [](CRefusedTalk& t) { return t.client().releaseFloor(); }, 0,
         {refused("Failed to send ReleaseFloorMessage: ")}, {}, stillGranted(SubStatusFloorGranted, true, releaseFloor)},
        {"floor voice", grantedBy(requestFloor, 2),
         [](CRefusedTalk& t) { return t.sendVoice(true); }, 0, {mediaRefused, "): Exception: Receiver refused"}, {},
         stillGranted(SubStatusFloorGranted, true, releaseFloor)},
        // The channel whisper.
        {"whisper request", nothing, requestWhisper, 0,
         {refused("Failed to send RequestWhisper message: ")}, {"subStatus 3", "subStatus 0"}, idleAfter()},
        {"whisper cancel",
         pendingLate(channel, 3, requestWhisper),
         [](CRefusedTalk& t) { return t.client().cancelWhisperRequest(); }, 0,
         {refused("Failed to send ReleaseWhisperMessage: ")}, {},
         stillPending(SubStatusWhispering, false, releaseWhisper)},
        {"whisper release",
         grantedBy(requestWhisper, 4),
         [](CRefusedTalk& t) { return t.client().releaseWhisper(); }, 0,
         {refused("Failed to send ReleaseWhisperMessage: ")}, {}, stillGranted(SubStatusWhispering, false, releaseWhisper)},
        {"whisper voice",
         grantedBy(requestWhisper, 4),
         [](CRefusedTalk& t) { return t.sendVoice(false); }, 0, {mediaRefused, "): Exception: Receiver refused"}, {},
         stillGranted(SubStatusWhispering, false, releaseWhisper)},
        {"whisper reject", nothing, [](CRefusedTalk& t) { return t.client().rejectWhisper(); }, 0,
         {refused("Failed to send RejectWhisperMessage: ")}, {}, idleAfter()},
        // The friend whisper.
        {"friend whisper request", nothing, requestFriendWhisper,
         0, {refused("Failed to send RequestWhisper message: ")}, {"subStatus 3", "subStatus 0"}, idleAfter()},
        {"friend whisper cancel",
         pendingLate(friends, 6, requestFriendWhisper),
         [](CRefusedTalk& t) { return t.client().cancelFriendWhisperRequest(); }, 0,
         {refused("Failed to send ReleaseWhisperMessage: ")}, {},
         stillPending(SubStatusWhispering, false, releaseFriendWhisper)},
        {"friend whisper release",
         grantedBy(requestFriendWhisper, 4),
         [](CRefusedTalk& t) { return t.client().releaseFriendWhisper(); }, 0,
         {refused("Failed to send ReleaseWhisperMessage: ")}, {},
         stillGranted(SubStatusWhispering, false, releaseFriendWhisper)},
        // The offline whisper and playback.
        {"offline whisper request", nothing,
         requestOffline, 0,
         {refused("Failed to send RequestOfflineFriendWhisper message: ")}, {"subStatus 3", "subStatus 0"},
         idleAfter()},
        {"offline whisper cancel",
         pendingLate(recording, 0, requestOffline),
         [](CRefusedTalk& t) { return t.client().cancelOfflineFriendWhisperRequest(); }, 0,
         {refused("Failed to send ReleaseOfflineWhisperMessage: ")}, {},
         stillPending(SubStatusWhispering, false, releaseOffline)},
        {"offline whisper release",
         grantedBy(requestOffline, 4),
         [](CRefusedTalk& t) { return t.client().releaseOfflineFriendWhisper(); }, 0,
         {refused("Failed to send ReleaseOfflineWhisperMessage: ")}, {},
         stillGranted(SubStatusWhispering, false, releaseOffline)},
        {"playback request", nothing, [](CRefusedTalk& t) { return t.client().requestRecordingPlayback(1, 0); }, 0,
         {refused("Failed to send RequestAudioRecordingPlayback message: ")}, {}, idleAfter()},
        {"playback stop", nothing, [](CRefusedTalk& t) { return t.client().terminateRecordingPlayback(); }, 0,
         {refused("Failed to send TerminateAudioRecordingPlayback message: ")}, {}, idleAfter()},
        // The one-shot requests; the two states report by their result alone.
        {"activity state", nothing, [](CRefusedTalk& t) { return t.client().setActivityState(1); }, 0, {}, {},
         idleAfter()},
        {"audio state", nothing, [](CRefusedTalk& t) { return t.client().setAudioState(1); }, 0, {}, {}, idleAfter()},
        {"ignore", nothing, [](CRefusedTalk& t) { return t.client().addWhisperIgnore("bob"); }, 0,
         {refused("Failed to send AddIgnoreMessage: ")}, {}, idleAfter()},
        {"ignore removed", nothing, [](CRefusedTalk& t) { return t.client().removeWhisperIgnore("bob"); }, 0,
         {refused("Failed to send RemoveIgnoreMessage: ")}, {}, idleAfter()},
        {"do not disturb", nothing,
         [](CRefusedTalk& t) {
             ParticipantDndStatus status;
             status.set_public_dnd(DND_PUBLIC_MUTE);
             return t.client().setDndStatus(status);
         },
         0, {refused("Failed to send SetDndStatus: ")}, {}, idleAfter()},
        {"vote out", nothing, [](CRefusedTalk& t) { return t.client().voteOut(t.bobId(), true); }, 0,
         {refused("Failed to send VoteOutMessage: ")}, {}, idleAfter()},
        {"admin", nothing, [](CRefusedTalk& t) { return t.client().setAdmin(t.bobId(), true); }, 0,
         {refused("Failed to send ChangeAdmin message: ")}, {}, idleAfter()},
        {"message-log count", nothing, [](CRefusedTalk& t) { return t.client().requestMessageLogStats(); }, 0,
         {refused("Failed to send GetMessageLogStats message: ")}, {}, idleAfter()},
        {"keep-alives", nothing, [](CRefusedTalk& t) { return t.client().sendKeepalive(); }, 1,
         {refused("Control keepalive task received exception: "), " keepalive task received exception: Exception: Transport refused"},
         {}, idleAfter()},
        // Tuning: the frequency stays, the status tells of the failure.
        {"tune", nothing, [](CRefusedTalk& t) { return t.client().tuneToFrequency(101); }, 0,
         {refused("Failed to send TuneRequest: ")}, {"status 11", "status 13"}, tunedAgain(100)},
        {"seek forward", nothing, [](CRefusedTalk& t) { return t.client().requestFrequencyForwardSeek(); }, 0,
         {refused("Failed to send TuneSeekForward: ")}, {"status 11", "status 13"}, tunedAgain(100)},
        {"seek backward", nothing, [](CRefusedTalk& t) { return t.client().requestFrequencyBackwardSeek(); }, 0,
         {refused("Failed to send TuneSeekBackward: ")}, {"status 11", "status 13"}, tunedAgain(100)},
    };
    CRefusedTalk talk;
    ASSERT_TRUE(talk.ready);
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.what);
        CShownLog log;
        row.before(talk);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        const size_t from = talk.alice->count();
        talk.refusing->refuse = true;
        const int result = row.act(talk);
        talk.refusing->refuse = false;
        EXPECT_EQ(row.result, result);
        for (const std::string& text : row.logged) {
            EXPECT_TRUE(log.waitFor(text)) << text;
        }
        EXPECT_EQ(row.reports, talk.alice->sequence(from));
        row.after(talk);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Registration: status 8, then 10 when the request cannot be sent.
TEST(CDistributedGandryClientSendFailures, ARegistrationThatCannotBeSentFails) {
    struct CCase {
        const char* kind;
        std::function<int(CDistributedGandryClient&)> send;
    } cases[] = {
        {"guest",
         [](CDistributedGandryClient& c) { return c.registerGuest("com.orvane.zelk", "", "udid2", "CET", "en_GB", "en", 3600); }},
        {"zelk",
         [](CDistributedGandryClient& c) {
             return c.registerAccount("alice", "secret", "com.orvane.zelk", "", "udid2", "CET", "en_GB", "en", 3600);
         }},
        {"facebook",
         [](CDistributedGandryClient& c) {
             return c.registerFacebook("token", "com.orvane.zelk", "", "udid2", "CET", "en_GB", "en", 3600);
         }},
    };
    CClientFixture fixture;
    auto owned = std::make_unique<CRefusingClient>();
    CRefusingClient& client = *owned;
    fixture.useClient(std::move(owned));
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(fixture.connect());
        CShownLog log;
        const size_t from = fixture.log.statusCount();
        client.refuse = true;
        EXPECT_EQ(0, c.send(client));
        client.refuse = false;
        EXPECT_TRUE(log.waitFor(refused(std::string("Failed to send ") + c.kind + " RegisterRequest: ")));
        const std::vector<int> statuses = fixture.log.statuses();
        EXPECT_EQ((std::vector<int>{StatusRegistering, StatusRegistrationFailed}),
                  std::vector<int>(statuses.begin() + static_cast<long>(from), statuses.end()));
        client.disconnect();
    }
}
