// Silent and stalled servers: requests that get no answer end as refused ones after their
// time, and connections whose keep-alive or begun frame goes unanswered are dropped, after
// which the reconnection takes over. The bounds are shortened here; the defaults are the real
// ones.

#include "AudioBroadcastTerminateRequest.pb.h"
#include "tests/Client/TalkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace ClientTests;
using TestPlatform::CScriptedAnswer;

namespace {

using std::chrono::milliseconds;

const char* const controlService = "GandryClientService";
const char* const channelService = "ClientServerService";
const char* const broadcastService = "BroadcastClientService";

CScriptedAnswer silence(const char* service, int method, int times = 1) {
    CScriptedAnswer silent;
    silent.service = service;
    silent.method = method;
    silent.action = CScriptedAnswer::CAction::NeverAnswer;
    silent.times = times;
    return silent;
}

// Short bounds, yet long enough that a loaded machine answers an answered request within them, and
// no keep-alive rounds unless a test wants them.
CDistributedGandryClient::CTimeouts shortTimeouts() {
    CDistributedGandryClient::CTimeouts timeouts;
    timeouts.floorMilliseconds = 1500;
    timeouts.whisperMilliseconds = 1500;
    timeouts.tuneMilliseconds = 1500;
    timeouts.registerMilliseconds = 1500;
    timeouts.keepaliveAnswerMilliseconds = 1500;
    timeouts.keepaliveIntervalMilliseconds = 0;
    timeouts.frameStallMilliseconds = 500;
    return timeouts;
}

// Alice and Bob, friends, tuned; Alice with the short bounds.
struct CPair : CFriendsTuned {
    CPair() {
        if (ready) {
            alice->client->setTimeouts(shortTimeouts());
        }
    }
};

// The platform's connections of one server (-1 the control server) that were opened and that
// were closed again.
std::pair<int, int> connectionsAt(const TestPlatform::CTestPlatform& platform, int serverIndex) {
    int opened = 0;
    int closed = 0;
    for (const auto& entry : platform.transcript().entries()) {
        if (entry.serverIndex != serverIndex) {
            continue;
        }
        opened += entry.kind == TestPlatform::CTranscriptEntry::CKind::ConnectionOpened ? 1 : 0;
        closed += entry.kind == TestPlatform::CTranscriptEntry::CKind::ConnectionClosed ? 1 : 0;
    }
    return {opened, closed};
}

} // namespace

// Each request the server leaves unanswered ends, once its time is over, with the reports and
// cause of a refusal without a code of its own, and a log line; the connection it went on is
// asked for a keep-alive, which a live server answers, so it stays and the next request works.
TEST(CDistributedGandryClientTimeouts, UnansweredRequestsEndAsRefusedOnesAfterTheirTime) {
    struct CCase {
        const char* what;
        const char* service;
        int method;
        std::function<int(CPair&)> request;
        std::vector<std::string> reports;
        int cause;
        const char* logLine;
        const char* keepaliveService;
        int keepaliveMethod;
    };
    const std::vector<CCase> cases = {
        {"floor",
         broadcastService,
         2,
         [](CPair& pair) { return pair.alice->client->requestFloor(); },
         {"subStatus 1", "event 2"},
         FailureCauseFloorDenied,
         "NTC: No RequestFloorResponse within 1500 ms",
         broadcastService,
         0},
        {"channel whisper",
         channelService,
         3,
         [](CPair& pair) { return pair.alice->client->requestWhisper(pair.bobId()); },
         {"subStatus 3", "event 4"},
         FailureCauseUnauthorized,
         "NTC: No RequestWhisperResponse within 1500 ms",
         controlService,
         3},
        {"friend whisper",
         "GandryClientFriendsService",
         6,
         [](CPair& pair) { return pair.alice->client->requestFriendWhisper(pair.bobId()); },
         {"subStatus 3", "event 4"},
         FailureCauseUnauthorized,
         "NTC: No RequestWhisperResponse within 1500 ms",
         controlService,
         3},
        {"offline whisper",
         "GandryClientAudioRecordingService",
         0,
         [](CPair& pair) { return pair.alice->client->requestOfflineFriendWhisper("bob"); },
         {"subStatus 3", "event 4"},
         FailureCauseNotAvailable,
         "NTC: No RequestOfflineFriendWhisperResponse within 1500 ms",
         controlService,
         3},
        {"tune",
         channelService,
         0,
         [](CPair& pair) { return pair.alice->client->tuneToFrequency(100); },
         {"status 11", "status 13"},
         FailureCauseNone,
         "NTC: No TuneResponse within 1500 ms",
         controlService,
         3},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.what);
        CShownLog log;
        CPair pair;
        ASSERT_TRUE(pair.ready);
        CTalker& alice = *pair.alice;
        const size_t keepalives =
            requestsAt(pair.fixture.platform, test.keepaliveService, test.keepaliveMethod).size();
        pair.fixture.platform.scriptAnswer(silence(test.service, test.method));
        const size_t from = alice.count();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(1, test.request(pair));
        ASSERT_TRUE(waitUntil([&] { return alice.sequence(from).size() >= test.reports.size(); }));
        const auto elapsed = std::chrono::steady_clock::now() - sent;
        EXPECT_GE(elapsed, milliseconds(1500));
        EXPECT_LT(elapsed, milliseconds(4000)) << "the bound set, not the default";
        EXPECT_EQ(test.reports, alice.sequence(from));
        EXPECT_EQ(test.cause, alice.client->getFailureCause());
        EXPECT_TRUE(log.waitFor(test.logLine));
        EXPECT_TRUE(waitUntil([&] {
            return requestsAt(pair.fixture.platform, test.keepaliveService, test.keepaliveMethod).size() ==
                   keepalives + 1;
        }));

        // The keep-alive was answered: nothing is dropped, and the floor comes at the next press.
        const bool tune = test.reports.front() == "status 11";
        const size_t next = alice.count();
        if (tune) {
            ASSERT_EQ(1, alice.client->tuneToFrequency(100));
            ASSERT_TRUE(alice.waitFor("status", StatusTuned, next));
        }
        ASSERT_EQ(1, alice.client->requestFloor());
        EXPECT_TRUE(alice.waitFor("subStatus", SubStatusFloorGranted, next));
        const std::vector<std::string> reports = alice.sequence(from);
        EXPECT_EQ(0, std::count(reports.begin(), reports.end(), "status 0"));
        EXPECT_EQ(tune ? 2 : 0, std::count(reports.begin(), reports.end(), "status 11"));
    }
}

// A grant that comes after the press was given up for lost is given back under its own id and
// changes nothing.
TEST(CDistributedGandryClientTimeouts, AGrantAfterTheTimeIsOverIsGivenBack) {
    CShownLog log;
    CPair pair;
    ASSERT_TRUE(pair.ready);
    CTalker& alice = *pair.alice;
    CScriptedAnswer late;
    late.service = broadcastService;
    late.method = 2;
    late.action = CScriptedAnswer::CAction::Handle;
    late.delay = milliseconds(2500);
    pair.fixture.platform.scriptAnswer(late);
    const size_t from = alice.count();
    ASSERT_EQ(1, alice.client->requestFloor());
    ASSERT_TRUE(alice.waitFor("event", EventFloorDenied, from));
    ASSERT_TRUE(log.waitFor("Received RequestFloorResponse while not requesting floor"));
    ASSERT_TRUE(waitUntil([&] { return !requestsAt(pair.fixture.platform, broadcastService, 3).empty(); }));
    AudioBroadcastTerminateRequest release;
    ASSERT_TRUE(
        release.ParseFromString(requestsAt(pair.fixture.platform, broadcastService, 3).back().rpc.payload));
    EXPECT_NE(0u, release.message_id());
    EXPECT_EQ((std::vector<std::string>{"subStatus 1", "event 2"}), alice.sequence(from));
    EXPECT_EQ(SubStatusIdle, alice.client->getSubStatus());
}

// A broadcast server that leaves the tune unanswered: its connection is closed and the tune
// starts again on a new one; one that never answers ends the tune after the re-tunes.
TEST(CDistributedGandryClientTimeouts, AnUnansweredBroadcastTuneIsTriedAgainOnANewConnection) {
    struct CCase {
        int silentTunes;
        int status;
        int tunes;
    } const cases[] = {{1, StatusTuned, 2},
                       {-1, StatusTuningFailed, 1 + CDistributedGandryClient::MAX_BROADCAST_RETUNES}};
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.silentTunes);
        CShownLog log;
        CTalkFixture fixture;
        CTalker& talker = *fixture.add();
        ASSERT_TRUE(talker.signIn());
        talker.client->setTimeouts(shortTimeouts());
        fixture.platform.scriptAnswer(silence(broadcastService, 1, test.silentTunes));
        const size_t controlTunes = requestsAt(fixture.platform, channelService, 0).size();
        const size_t from = talker.count();
        ASSERT_EQ(1, talker.client->tuneToFrequency(100));
        ASSERT_TRUE(talker.waitFor("status", test.status, from));
        EXPECT_TRUE(log.waitFor("NTC: No BroadcastServerTuneResponse within 1500 ms: closing connection"));
        const size_t tunes = static_cast<size_t>(test.tunes);
        EXPECT_EQ(tunes, requestsAt(fixture.platform, channelService, 0).size() - controlTunes);
        EXPECT_EQ(tunes, requestsAt(fixture.platform, broadcastService, 1).size());
        EXPECT_EQ(test.tunes, connectionsAt(fixture.platform, 0).first) << "a new connection for every tune";
        const int left = test.status == StatusTuned ? 1 : 0;
        EXPECT_TRUE(
            waitUntil([&] { return connectionsAt(fixture.platform, 0).second == test.tunes - left; }));
    }
}

// A registration that gets no answer: the control connection is dropped as lost (status 0, so
// the app reconnects) instead of a refusal, which would sign the user out.
TEST(CDistributedGandryClientTimeouts, AnUnansweredRegistrationDropsTheControlConnection) {
    CShownLog log;
    CTalkFixture fixture;
    CTalker& talker = *fixture.add();
    talker.client->setTimeouts(shortTimeouts());
    size_t from = talker.count();
    talker.client->connect();
    ASSERT_TRUE(talker.waitFor("status", StatusConnected, from));
    fixture.platform.scriptAnswer(silence(controlService, 0));
    from = talker.count();
    ASSERT_EQ(1, talker.client->registerGuest("com.orvane.zelk", "", "udid2", "CET", "en_GB", "en", 3600));
    ASSERT_TRUE(talker.waitFor("status", StatusDisconnected, from));
    EXPECT_EQ((std::vector<std::string>{"status 8", "status 0"}), talker.sequence(from));
    EXPECT_TRUE(log.waitFor("ERR: No RegisterResponse within 1500 ms: dropping the control connection"));
    EXPECT_TRUE(log.waitFor("Lost connection to Gandry server: Network problems"));
    EXPECT_TRUE(waitUntil([&] { return connectionsAt(fixture.platform, -1) == std::make_pair(1, 1); }));
    // The next sign-in run works.
    EXPECT_TRUE(talker.signIn());
}

// A keep-alive that goes unanswered drops its connection, and the reconnection takes over: a
// broadcast connection is opened and tuned again, a control connection ends in status 0.
TEST(CDistributedGandryClientTimeouts, AConnectionWhoseKeepaliveGoesUnansweredIsDropped) {
    struct CCase {
        const char* what;
        const char* service;
        int method;
        int endStatus;
        std::vector<std::string> reports;
    } const cases[] = {
        {"broadcast", broadcastService, 0, StatusTuned, {"status 11", "status 12"}},
        {"control", controlService, 3, StatusDisconnected, {"status 0"}},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.what);
        CShownLog log;
        CTalkFixture fixture;
        CTalker* talker = fixture.tuned(100);
        ASSERT_NE(nullptr, talker);
        fixture.platform.scriptAnswer(silence(test.service, test.method));
        const size_t from = talker->count();
        CDistributedGandryClient::CTimeouts timeouts = shortTimeouts();
        timeouts.keepaliveIntervalMilliseconds = 300;
        timeouts.keepaliveAnswerMilliseconds = 700;
        const auto started = std::chrono::steady_clock::now();
        talker->client->setTimeouts(timeouts);
        ASSERT_TRUE(talker->waitFor("status", test.endStatus, from));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_GE(elapsed, milliseconds(300 + 700));
        EXPECT_LT(elapsed, milliseconds(9000)) << "the bounds set, not the defaults";
        EXPECT_EQ(test.reports, talker->sequence(from));
        EXPECT_TRUE(log.waitFor("ERR: No keepalive answer on connection"));
        EXPECT_TRUE(log.waitFor("within 700 ms: dropping it"));
    }
}

// A platform that stops as a stopped process does: a press is refused in its time instead of
// waiting for the server, the dead connections are noticed and dropped (status 0, the app's
// reconnection), and after the platform goes on, the client connects, tunes and talks again
// without a late grant of the old press.
TEST(CDistributedGandryClientTimeouts, AStoppedPlatformIsNoticedAndAPressIsAnsweredInTime) {
    for (const bool press : {true, false}) {
        SCOPED_TRACE(press ? "pressed while stopped" : "idle while stopped");
        CShownLog log;
        CTalkFixture fixture;
        CTalker* talker = fixture.tuned(100);
        ASSERT_NE(nullptr, talker);
        CDistributedGandryClient::CTimeouts timeouts = shortTimeouts();
        timeouts.keepaliveIntervalMilliseconds = 500;
        timeouts.keepaliveAnswerMilliseconds = 1000;
        talker->client->setTimeouts(timeouts);
        fixture.platform.freeze(true);
        size_t from = talker->count();
        if (press) {
            ASSERT_EQ(1, talker->client->requestFloor());
            ASSERT_TRUE(talker->waitFor("event", EventFloorDenied, from));
            EXPECT_EQ(FailureCauseFloorDenied, talker->client->getFailureCause());
        }
        ASSERT_TRUE(talker->waitFor("status", StatusDisconnected, from));
        fixture.platform.freeze(false);

        from = talker->count();
        ASSERT_TRUE(talker->signIn());
        ASSERT_TRUE(talker->tune(100));
        ASSERT_EQ(1, talker->client->requestFloor());
        ASSERT_TRUE(talker->waitFor("subStatus", SubStatusFloorGranted, from));
        const std::vector<std::string> reports = talker->sequence(from);
        EXPECT_EQ(1, std::count(reports.begin(), reports.end(), "subStatus 2"))
            << "no grant of the old press";
    }
}

// A frame that begins and then stalls (16 MB announced, 100 bytes sent) drops its connection:
// a broadcast connection is opened and tuned anew and the floor comes at the next press; on the
// control connection it ends in status 0.
TEST(CDistributedGandryClientTimeouts, AStalledFrameDropsItsConnection) {
    const std::string stalled = std::string("g\x00\xff\xff\xff", 5) + std::string(100, 'x');
    for (const bool broadcast : {true, false}) {
        SCOPED_TRACE(broadcast ? "broadcast" : "control");
        CShownLog log;
        CTalkFixture fixture;
        CTalker* talker = fixture.tuned(100);
        ASSERT_NE(nullptr, talker);
        talker->client->setTimeouts(shortTimeouts());
        const int connection = broadcast
                                   ? fixture.broadcastConnectionOf(*talker)
                                   : fixture.platform.controlConnectionOf(talker->client->getGandryId());
        size_t from = talker->count();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(fixture.platform.sendRawBytes(connection, stalled));
        ASSERT_TRUE(talker->waitFor("status", broadcast ? StatusTuned : StatusDisconnected, from));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_GE(elapsed, milliseconds(500));
        EXPECT_LT(elapsed, milliseconds(8000)) << "the bound in force, not the 10 s one set before";
        EXPECT_TRUE(log.waitFor("No byte of the frame being read for 500 ms"));
        if (!broadcast) {
            EXPECT_EQ(std::vector<std::string>{"status 0"}, talker->sequence(from));
            continue;
        }
        EXPECT_TRUE(log.waitFor("Lost connection to broadcast server: Idle Timeout"));
        EXPECT_EQ((std::vector<std::string>{"status 11", "status 12"}), talker->sequence(from));
        from = talker->count();
        ASSERT_EQ(1, talker->client->requestFloor());
        EXPECT_TRUE(talker->waitFor("subStatus", SubStatusFloorGranted, from));
    }
}
