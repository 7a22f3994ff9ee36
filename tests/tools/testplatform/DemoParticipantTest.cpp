/*
 * Tests the platform's demo participant "echo" over the raw RPC and media wire, using test
 * participants rather than the client stack. demoOptions sets the demo participant's greeting
 * period, replay delay and floor codec for each test. The floor helpers call broadcastService
 * methods 2 and 3 to request and release the floor. The tests check four behaviours: echo is
 * listed only on frequency 100; it greets a tuned listener with tones; it stays quiet while nobody
 * is tuned or the floor is held; and it replays another participant's floor, in sequence order,
 * after the replay delay. Starting and terminated notices arrive as clientBroadcastService calls 2
 * and 3, and media arrives as datagrams on the port those notices name.
 */
#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "BroadcastServerTuneRequest.pb.h"
#include "BroadcastServerTuneResponse.pb.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace TestPlatformTests;
using TestPlatform::CMediaPacketView;
using TestPlatform::CPlatformOptions;
using TestPlatform::CTestPlatform;
using TestPlatform::CTransportMessage;
using TestPlatform::CWireFormat;

namespace {

constexpr uint32_t echoId = 400000;
constexpr uint32_t frequency = 100;

CPlatformOptions demoOptions(std::chrono::milliseconds greetingPeriod, std::chrono::milliseconds replayDelay,
                             int codec = 16) {
    CPlatformOptions options;
    options.demoParticipant = true;
    options.demoParticipantId = echoId;
    options.demoGreetingPeriod = greetingPeriod;
    options.demoReplayDelay = replayDelay;
    options.floorCodec = codec;
    return options;
}

// The media packet a datagram of the relay carries; a failure when it carries none.
CMediaPacketView mediaPacketOf(const std::string& datagram) {
    CTransportMessage message;
    CMediaPacketView packet;
    // These are EXPECT checks rather than ASSERT checks, so a bad datagram is reported and a
    // default-valued packet is still returned.
    EXPECT_TRUE(CWireFormat::parseTransportMessage(datagram, message));
    EXPECT_EQ(CWireFormat::typeMedia, message.type);
    EXPECT_TRUE(CWireFormat::parseMediaPacket(message.payload, packet));
    return packet;
}

// Receives the packets of one broadcast until its last sequence number.
std::vector<CMediaPacketView> receiveBroadcast(CParticipant& listener, uint32_t count) {
    std::vector<CMediaPacketView> packets;
    while (packets.size() < count) {
        const auto datagram = listener.media.receive();
        // A receive that times out ends the loop early. The caller then sees fewer packets than
        // count, and the shortfall is reported here.
        if (!datagram) {
            ADD_FAILURE() << "only " << packets.size() << " of " << count << " packets arrived";
            break;
        }
        packets.push_back(mediaPacketOf(datagram->bytes));
    }
    return packets;
}

std::optional<TestPlatform::CRpcWireMessage> requestFloor(CParticipant& participant) {
    AudioBroadcastRequest request;
    request.set_destination_id(frequency);
    // The answer is returned as it came, and callers check its response code themselves.
    return participant.broadcast->call(broadcastService, 2, request);
}

void releaseFloor(CParticipant& participant, uint32_t messageId) {
    AudioBroadcastTerminateRequest request;
    request.set_message_id(messageId);
    const auto answer = participant.broadcast->call(broadcastService, 3, request);
    // An ASSERT failure here returns only from this helper, and the calling test goes on.
    ASSERT_TRUE(answer);
    EXPECT_EQ(0u, answer->responseCode);
}

TEST(DemoParticipantTest, IsListedOnlyAmongTheParticipantsOfTheDefaultFrequency) {
    // A 60 s greeting period keeps the demo participant from speaking during this test.
    auto platform = startedPlatform("account a pw id=1\n", demoOptions(std::chrono::seconds(60), std::chrono::seconds(1)));
    const struct {
        uint32_t frequency;
        bool listed;
    } cases[] = {{frequency, true}, {200, false}};
    for (const auto& c : cases) {
        // Each case tunes a new participant on the same platform with the same account.
        auto participant = tunedParticipant(*platform, accountRequest("a", "pw"), c.frequency);
        ASSERT_TRUE(participant);
        // Tuning again where it is answers with the participants as they are.
        BroadcastServerTuneRequest tune;
        tune.set_node_id(c.frequency);
        tune.set_gandry_id(participant->gandryId);
        const auto answer = participant->broadcast->call(broadcastService, 1, tune);
        ASSERT_TRUE(answer && answer->responseCode == 0);
        const auto response = parsed<BroadcastServerTuneResponse>(answer->payload);
        int echoes = 0;
        for (const BroadcastParticipantUpdate& entry : response.participants()) {
            if (entry.gandry_id() == echoId) {
                ++echoes;
                EXPECT_EQ("echo", entry.attributes().name());
                EXPECT_EQ(PARTICIPANT_UPDATE_TUNE, entry.update_type());
            }
        }
        EXPECT_EQ(c.listed ? 1 : 0, echoes) << c.frequency;
        // The tuned participant is always listed, plus echo where echo is listed: 2 on frequency
        // 100 and 1 on frequency 200.
        EXPECT_EQ(c.listed ? 2 : 1, response.participants_size()) << c.frequency;
    }
}

TEST(DemoParticipantTest, GreetsATunedListenerWithTonesInTheFrequencysCodec) {
    const struct {
        int codec;
        uint32_t packets;
    } cases[] = {{16, 100}, {0, 67}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        // Each codec gets its own platform, so every case starts from a fresh greeting cycle.
        auto platform = startedPlatform("", demoOptions(std::chrono::milliseconds(300), std::chrono::seconds(1), c.codec));
        auto listener = tunedParticipant(*platform, guestRequest(), frequency);
        ASSERT_TRUE(listener);
        // Method 2 of clientBroadcastService carries the starting notice, and the port in that
        // notice is where the media is joined.
        const auto starting = listener->broadcast->waitForCall(clientBroadcastService, 2);
        ASSERT_TRUE(starting);
        const auto notice = parsed<AudioBroadcastStartingRequest>(starting->payload);
        EXPECT_EQ(echoId, notice.source_id());
        EXPECT_EQ(frequency, notice.destination_id());
        const uint16_t mediaPort = static_cast<uint16_t>(notice.broadcast_address().port());
        joinMedia(*platform, *listener, mediaPort);

        const std::vector<CMediaPacketView> packets = receiveBroadcast(*listener, c.packets);
        ASSERT_EQ(c.packets, packets.size());
        for (uint32_t index = 0; index < packets.size(); ++index) {
            EXPECT_EQ(notice.message_id(), packets[index].messageId);
            EXPECT_EQ(echoId, packets[index].sourceId);
            EXPECT_EQ(index + 1, packets[index].sequenceNumber);
        }
        // The tones are well above silence once decoded (their peak is 9000).
        std::vector<std::string> payloads;
        for (const CMediaPacketView& packet : packets) {
            payloads.push_back(packet.payload);
        }
        // 2000 is the threshold that the decoded tones must exceed.
        EXPECT_GT(decodedLoudness(c.codec, payloads), 2000.0);

        const auto ended = listener->broadcast->waitForCall(clientBroadcastService, 3);
        ASSERT_TRUE(ended);
        const auto terminated = parsed<AudioBroadcastTerminatedRequest>(ended->payload);
        EXPECT_EQ(notice.message_id(), terminated.message_id());
        EXPECT_EQ(echoId, terminated.source_id());
        // The terminated notice's last sequence number equals the number of packets sent, because
        // the packets run from 1 to that count.
        EXPECT_EQ(c.packets, terminated.last_sequence_number());
        EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST, terminated.cause());
        EXPECT_EQ(mediaPort, terminated.broadcast_address().port());
    }
}

TEST(DemoParticipantTest, StaysQuietWhileNobodyIsTunedOrTheFloorIsHeld) {
    // The 60 s replay delay rules out a replay, so only greetings are in play here.
    const auto period = std::chrono::milliseconds(1500);
    auto platform = startedPlatform("account a pw id=1\naccount b pw id=2\n",
                                    demoOptions(period, std::chrono::seconds(60)));
    // Nobody is tuned for two periods: nothing is said, so the first floor is the first broadcast.
    std::this_thread::sleep_for(period * 2);
    auto a = tunedParticipant(*platform, accountRequest("a", "pw"), frequency);
    ASSERT_TRUE(a);
    const auto granted = requestFloor(*a);
    ASSERT_TRUE(granted);
    ASSERT_EQ(0u, granted->responseCode);
    const uint32_t floorId = parsed<AudioBroadcastResponse>(granted->payload).message_id();
    // Id 1 shows that no message was created before this floor, so the demo participant had not
    // greeted anyone.
    EXPECT_EQ(1u, floorId);

    // While the floor is held, for two periods, the demo participant does not speak.
    auto b = tunedParticipant(*platform, accountRequest("b", "pw"), frequency);
    ASSERT_TRUE(b);
    // Participant b listens for two full periods and must see no starting notice while a holds the
    // floor.
    EXPECT_FALSE(b->broadcast->hasCallWithin(clientBroadcastService, 2, period * 2));

    // A greeting period after the floor is free again, it greets.
    releaseFloor(*a, floorId);
    const auto released = std::chrono::steady_clock::now();
    // The floor's terminated notice is consumed first, so the next call 2 can only be the
    // greeting.
    ASSERT_TRUE(b->broadcast->waitForCall(clientBroadcastService, 3));
    const auto starting = b->broadcast->waitForCall(clientBroadcastService, 2);
    ASSERT_TRUE(starting);
    // The greeting comes at least one period after the release, less 100 ms of slack for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - released, period - std::chrono::milliseconds(100));
    const auto notice = parsed<AudioBroadcastStartingRequest>(starting->payload);
    EXPECT_EQ(echoId, notice.source_id());
    EXPECT_GT(notice.message_id(), floorId);
}

TEST(DemoParticipantTest, ReplaysAnotherParticipantsFloorAsItsOwnAfterTheDelay) {
    // The 60 s greeting period keeps greetings out of the way, so the only broadcast that follows
    // is the 1 s replay.
    auto platform = startedPlatform("account a pw id=1\naccount b pw id=2\n",
                                    demoOptions(std::chrono::seconds(60), std::chrono::seconds(1)));
    auto a = tunedParticipant(*platform, accountRequest("a", "pw"), frequency);
    auto b = tunedParticipant(*platform, accountRequest("b", "pw"), frequency);
    ASSERT_TRUE(a && b);
    const auto granted = requestFloor(*a);
    ASSERT_TRUE(granted && granted->responseCode == 0);
    const auto grant = parsed<AudioBroadcastResponse>(granted->payload);
    const uint16_t mediaPort = static_cast<uint16_t>(grant.broadcast_address().port());
    // Media is joined only after b has seen the starting notice of a's floor.
    ASSERT_TRUE(b->broadcast->waitForCall(clientBroadcastService, 2));
    joinMedia(*platform, *a, mediaPort);
    joinMedia(*platform, *b, mediaPort);

    // Sent out of order, with a packet of another source that the floor does not admit.
    const std::vector<std::string> payloads = {"first", "second", std::string("\x00\x01\xff", 3), "fourth",
                                               "fifth"};
    const uint32_t sendOrder[] = {1, 2, 4, 3, 5};
    // Source 2 is b's id, not the floor holder's. Its sequence number 6 would fall after a's five
    // packets if it were kept.
    ASSERT_TRUE(b->media.sendTo(mediaPort, CWireFormat::mediaDatagram(grant.message_id(), 2, 6, "intruder")));
    for (const uint32_t sequence : sendOrder) {
        ASSERT_TRUE(a->media.sendTo(mediaPort, CWireFormat::mediaDatagram(grant.message_id(), 1, sequence,
                                                                         payloads[sequence - 1])));
        // Each of a's packets is relayed to b, and b takes one datagram per send, so the relay
        // stays in step before the release.
        ASSERT_TRUE(b->media.receive()) << sequence;
    }
    releaseFloor(*a, grant.message_id());
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(b->broadcast->waitForCall(clientBroadcastService, 3));

    for (CParticipant* listener : {a.get(), b.get()}) {
        const auto starting = listener->broadcast->waitForCall(clientBroadcastService, 2);
        ASSERT_TRUE(starting);
        const auto notice = parsed<AudioBroadcastStartingRequest>(starting->payload);
        EXPECT_EQ(echoId, notice.source_id());
        EXPECT_NE(grant.message_id(), notice.message_id());
        EXPECT_EQ(mediaPort, notice.broadcast_address().port());
        // The replay starts no earlier than 900 ms after the release, which is the 1 s replay
        // delay less 100 ms of slack.
        EXPECT_GE(std::chrono::steady_clock::now() - released, std::chrono::milliseconds(900));

        const std::vector<CMediaPacketView> packets = receiveBroadcast(*listener, 5);
        ASSERT_EQ(5u, packets.size());
        for (uint32_t index = 0; index < packets.size(); ++index) {
            EXPECT_EQ(notice.message_id(), packets[index].messageId);
            EXPECT_EQ(echoId, packets[index].sourceId);
            EXPECT_EQ(index + 1, packets[index].sequenceNumber);
            // The replay is in sequence order 1 to 5, not in the order the packets were sent, and
            // it leaves out the intruder's payload. The packets carry echo's id and a new message
            // id.
            EXPECT_EQ(payloads[index], packets[index].payload);
        }
        const auto ended = listener->broadcast->waitForCall(clientBroadcastService, 3);
        ASSERT_TRUE(ended);
        const auto terminated = parsed<AudioBroadcastTerminatedRequest>(ended->payload);
        EXPECT_EQ(notice.message_id(), terminated.message_id());
        EXPECT_EQ(echoId, terminated.source_id());
        EXPECT_EQ(5u, terminated.last_sequence_number());
    }
    // Said once: nothing more follows.
    EXPECT_FALSE(b->media.receive(std::chrono::milliseconds(300)));
}

} // namespace
