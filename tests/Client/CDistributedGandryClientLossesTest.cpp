// Connections lost while the user talks: the own floor and whisper end with a report the app
// hears, no voice goes out afterwards, and the next press works.

#include "tests/Client/TalkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ClientTests;

namespace {

typedef CFriendsTuned CPair;

// What Alice is doing when the connection goes: a request made and the sub-status it reached.
struct CTalk {
    const char* what;
    std::function<void(CPair&)> begin;
    int subStatus;
    bool floor;
};

std::vector<CTalk> talks() {
    return {
        {"floor granted", [](CPair& pair) { pair.alice->client->requestFloor(); }, SubStatusFloorGranted,
         true},
        {"floor requested",
         [](CPair& pair) {
             pair.neverAnswer("BroadcastClientService", 2);
             pair.alice->client->requestFloor();
         },
         SubStatusFloorRequested, true},
        {"channel whisper granted", [](CPair& pair) { pair.alice->client->requestWhisper(pair.bobId()); },
         SubStatusWhispering, false},
        {"channel whisper requested",
         [](CPair& pair) {
             pair.neverAnswer("ClientServerService", 3);
             pair.alice->client->requestWhisper(pair.bobId());
         },
         SubStatusWhisperRequested, false},
    };
}

// Alice begins the talk and waits until it has reached its sub-status (idle: nothing to wait for).
bool begin(CPair& pair, const CTalk& talk) {
    const size_t from = pair.alice->count();
    talk.begin(pair);
    return talk.subStatus == SubStatusIdle || pair.alice->waitFor("subStatus", talk.subStatus, from);
}

// Whether Alice's voice of the talk's kind is refused now.
bool voiceRefused(CTalker& alice, bool floor) {
    auto packet = voicePacket(1, "late");
    return (floor ? alice.client->sendFloorMediaPacket(packet.get())
                  : alice.client->sendWhisperMediaPacket(packet.get())) == 0;
}

} // namespace

// The broadcast server's connection goes while Alice talks: her talk ends with sub-status 0,
// reported before the frequency is tuned again, the voice gate is shut, a channel whisper is
// given back to the control server, and once tuned her next press gets the floor.
TEST(CDistributedGandryClientLosses, ALostBroadcastConnectionEndsTheOwnTalkAndTheNextPressWorks) {
    for (const CTalk& talk : talks()) {
        SCOPED_TRACE(talk.what);
        CShownLog log;
        CPair pair;
        ASSERT_TRUE(pair.ready);
        CTalker& alice = *pair.alice;
        ASSERT_TRUE(begin(pair, talk));
        const size_t whisperReleases = requestsAt(pair.fixture.platform, "ClientServerService", 4).size();

        size_t from = alice.count();
        ASSERT_TRUE(pair.fixture.platform.dropConnection(pair.fixture.broadcastConnectionOf(alice)));
        ASSERT_TRUE(alice.waitFor("status", StatusTuned, from));
        EXPECT_EQ((std::vector<std::string>{"subStatus 0", "status 11", "status 12"}), alice.sequence(from));
        EXPECT_EQ(SubStatusIdle, alice.client->getSubStatus());
        EXPECT_TRUE(voiceRefused(alice, talk.floor));
        if (!talk.floor) {
            EXPECT_TRUE(waitUntil([&] {
                return requestsAt(pair.fixture.platform, "ClientServerService", 4).size() ==
                       whisperReleases + 1;
            }));
        }

        pair.fixture.platform.clearScriptedAnswers();
        from = alice.count();
        ASSERT_EQ(1, alice.client->requestFloor());
        EXPECT_TRUE(alice.waitFor("subStatus", SubStatusFloorGranted, from));
        EXPECT_EQ(1, alice.client->releaseFloor());
    }
}

// The control connection goes (or the app disconnects) while Alice talks: status 0, then
// sub-status 0, so that the app stops streaming; idle, only status 0 is reported.
TEST(CDistributedGandryClientLosses, AnEndOfAllConnectionsReportsTheEndOfTheOwnTalk) {
    std::vector<CTalk> cases = talks();
    cases.push_back({"friend whisper granted",
                     [](CPair& pair) { pair.alice->client->requestFriendWhisper(pair.bobId()); },
                     SubStatusWhispering, false});
    cases.push_back({"idle", [](CPair&) {}, SubStatusIdle, true});
    for (const bool lost : {true, false}) {
        for (const CTalk& talk : cases) {
            SCOPED_TRACE(std::string(talk.what) + (lost ? ", control connection lost" : ", disconnect"));
            CShownLog log;
            CPair pair;
            ASSERT_TRUE(pair.ready);
            CTalker& alice = *pair.alice;
            ASSERT_TRUE(begin(pair, talk));

            const size_t from = alice.count();
            if (lost) {
                ASSERT_TRUE(pair.fixture.platform.dropConnection(
                    pair.fixture.platform.controlConnectionOf(alice.client->getGandryId())));
                ASSERT_TRUE(alice.waitFor("status", StatusDisconnected, from));
            } else {
                alice.client->disconnect();
            }
            const std::vector<std::string> expected =
                talk.subStatus == SubStatusIdle ? std::vector<std::string>{"status 0"}
                                                : std::vector<std::string>{"status 0", "subStatus 0"};
            EXPECT_TRUE(waitUntil([&] { return alice.sequence(from).size() >= expected.size(); }));
            EXPECT_EQ(expected, alice.sequence(from));
            EXPECT_TRUE(voiceRefused(alice, talk.floor));
        }
    }
}
