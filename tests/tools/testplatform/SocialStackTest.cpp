// The platform's social services driven by the client's own stack: friends with presence and
// friend whispers, the message log, offline-whisper recordings and their playback, Facebook
// linking and the user search, through the SSL RPC transport, the generated client stubs and the
// served friend, whisper and message-log calls.

#include "tests/tools/testplatform/ClientStackSupport.h"

#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "AudioRecordingPlayback.pb.h"
#include "ClientFacebookService.pb.h"
#include "FacebookLinkFriends.pb.h"
#include "FacebookRootCause.pb.h"
#include "FacebookSwitchAuthentication.pb.h"
#include "FetchFriendsResponse.pb.h"
#include "FriendEntryPinboard_Facebook.pb.h"
#include "FriendRequest.pb.h"
#include "FriendUpdate.pb.h"
#include "GetParticipantMessageLog.pb.h"
#include "GetParticipantMessageLogStats.pb.h"
#include "ParticipantMessageLogDelete.pb.h"
#include "ParticipantMessageLogMarkRead.pb.h"
#include "RegisterResponse.pb.h"
#include "RegisterResponse_FacebookExtension.pb.h"
#include "RequestAudioRecording.pb.h"
#include "SetAudioStateRequest.pb.h"
#include "SetDndStatusRequest.pb.h"
#include "TerminateAudioRecording.pb.h"
#include "TerminateAudioRecordingPlayback.pb.h"
#include "UserSearchRequest.pb.h"
#include "UserSearchResponse.pb.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

using namespace TestPlatformTests;
using TestPlatform::CPlatformOptions;
using TestPlatform::CScriptedAnswer;
using TestPlatform::CTestPlatform;
using TestPlatform::CTranscriptEntry;
using TestPlatform::CWireFormat;

namespace {

using CSend = std::function<void(CRpcCallback*)>;

FriendRequest named(const std::string& username) {
    FriendRequest request;
    request.set_username(username);
    return request;
}

AudioBroadcastRequest whisperTo(uint32_t participantId) {
    AudioBroadcastRequest request;
    request.set_destination_id(participantId);
    return request;
}

GetParticipantMessageLogRequest page(uint32_t start, uint32_t count) {
    GetParticipantMessageLogRequest request;
    request.set_start_offset(start);
    request.set_max_message_count(count);
    return request;
}

class SocialStackTest : public ::testing::Test {
protected:
    void start(const std::string& accountFile, uint32_t searchLimit = 20,
               int whisperCodec = AUDIO_CODEC_SILK) {
        CPlatformOptions options;
        options.userSearchLimit = searchLimit;
        options.whisperCodec = whisperCodec;
        platform = startedPlatform(accountFile, options);
    }

    std::unique_ptr<CClientStack> newStack() const {
        return std::make_unique<CClientStack>(platform->caFile());
    }

    static FriendUpdate friendUpdate(CClientStack& client, std::size_t nth) {
        const auto bytes = client.seen.waitForNth("updateFriend", nth);
        EXPECT_TRUE(bytes) << "friend update " << nth;
        return bytes ? parsed<FriendUpdate>(*bytes) : FriendUpdate();
    }

    // The first asks, the second accepts; both have seen their friend accepted on return.
    void makeFriends(CClientStack& first, CConnectionRpcEndPoint* firstControl, const std::string& firstName,
                     CClientStack& second, CConnectionRpcEndPoint* secondControl,
                     const std::string& secondName) {
        const std::size_t firstUpdates = first.seen.count("updateFriend");
        const std::size_t secondUpdates = second.seen.count("updateFriend");
        ASSERT_EQ("0 0", ask<CRpcVoid>(first, [&](CRpcCallback* callback) {
                             first.friends.requestFriend(firstControl, named(secondName), callback);
                         }).codes);
        ASSERT_EQ("0 0", ask<CRpcVoid>(second, [&](CRpcCallback* callback) {
                             second.friends.acceptFriend(secondControl, named(firstName), callback);
                         }).codes);
        EXPECT_EQ(FRIEND_ACCEPTED, friendUpdate(first, firstUpdates + 2).entry().status());
        EXPECT_EQ(FRIEND_ACCEPTED, friendUpdate(second, secondUpdates + 2).entry().status());
    }

    // Registers with the token on a new control connection of the client, whose end point goes
    // to controlOut when given.
    CAnswer registerWithFacebook(CClientStack& client, const std::string& token,
                                 CConnectionRpcEndPoint** controlOut = nullptr) {
        CConnectionRpcEndPoint* control = client.open(platform->controlPort());
        EXPECT_NE(nullptr, control);
        if (controlOut != nullptr) {
            *controlOut = control;
        }
        if (control == nullptr) {
            return CAnswer{"no connection", "", ""};
        }
        return ask<CRegisterResponse>(client, [&](CRpcCallback* callback) {
            client.control.clientRegister(control, facebookRequest(token), callback);
        });
    }

    static std::string payloadOf(uint32_t sequence) { return "frame " + std::to_string(sequence); }

    // Records an offline whisper from the client to the user: the packets of the sequence
    // numbers, in the order given, sent with message id 0 from a socket of the test to the
    // recording address, then the recording ended. The stored recording's answer.
    TerminateAudioRecordingResponse recordOfflineWhisper(CClientStack& client,
                                                         CConnectionRpcEndPoint* control, uint32_t sourceId,
                                                         const std::string& to,
                                                         const std::vector<uint32_t>& sequences) {
        AudioRecordingRequest request;
        request.set_type(RECORDING_OFFLINE_WHISPER);
        request.set_destination_name(to);
        const CAnswer granted = ask<CAudioRecordingResponse>(client, [&](CRpcCallback* callback) {
            client.recordings.requestRecording(control, request, callback);
        });
        EXPECT_EQ("0 0", granted.codes);
        const auto recordingAddress = parsed<AudioRecordingResponse>(granted.bytes);
        EXPECT_EQ(60u, recordingAddress.time_limit());
        const auto recordingPort = static_cast<uint16_t>(recordingAddress.broadcast_address().port());
        CUdpTestPeer recorder;
        for (const uint32_t sequence : sequences) {
            EXPECT_TRUE(recorder.sendTo(
                recordingPort, CWireFormat::mediaDatagram(0, sourceId, sequence, payloadOf(sequence))));
        }
        std::size_t arrived = 0;
        EXPECT_TRUE(platform->transcript().waitFor(
            [&](const CTranscriptEntry& entry) {
                return entry.kind == CTranscriptEntry::CKind::Datagram && entry.localPort == recordingPort &&
                       ++arrived == sequences.size();
            },
            STACK_WAIT));
        const CAnswer stored = ask<CTerminateAudioRecordingResponse>(client, [&](CRpcCallback* callback) {
            client.recordings.temrinateRecording(control, TerminateAudioRecordingRequest(), callback);
        });
        EXPECT_EQ("0 0", stored.codes);
        return parsed<TerminateAudioRecordingResponse>(stored.bytes);
    }

    // Starts a playback of the recording at the offset and joins it from the player's socket,
    // as the client's broadcast receiver does.
    AudioRecordingPlaybackResponse play(CClientStack& client, CConnectionRpcEndPoint* control,
                                        CUdpTestPeer& player, uint32_t participantId, uint32_t recordingId,
                                        uint32_t offsetMillis) {
        AudioRecordingPlaybackRequest playback;
        playback.set_recording_id(recordingId);
        playback.set_start_offset_millis(offsetMillis);
        const CAnswer answer = ask<CAudioRecordingPlaybackResponse>(client, [&](CRpcCallback* callback) {
            client.recordings.requestRecordingPlayback(control, playback, callback);
        });
        EXPECT_EQ("0 0", answer.codes);
        const auto stream = parsed<AudioRecordingPlaybackResponse>(answer.bytes);
        EXPECT_TRUE(player.sendTo(static_cast<uint16_t>(stream.playback_address().port()),
                                  CWireFormat::joinDatagram(participantId)));
        return stream;
    }

    struct CHeard {
        uint16_t fromPort = 0;
        TestPlatform::CMediaPacketView packet;
    };
    // The next media packet the player receives; nothing when none comes or it does not parse.
    static std::optional<CHeard> hear(CUdpTestPeer& player) {
        const auto datagram = player.receive();
        TestPlatform::CTransportMessage message;
        CHeard heard;
        if (!datagram || !CWireFormat::parseTransportMessage(datagram->bytes, message) ||
            message.type != CWireFormat::typeMedia ||
            !CWireFormat::parseMediaPacket(message.payload, heard.packet)) {
            return std::nullopt;
        }
        heard.fromPort = datagram->fromPort;
        return heard;
    }

    std::unique_ptr<CTestPlatform> platform;
};

TEST_F(SocialStackTest, AFriendRequestAcceptedOnTheOtherSideReachesBothSides) {
    start("account alice pw id=1\naccount bob pw id=2\n");
    CClientStack alice(platform->caFile());
    CClientStack bob(platform->caFile());
    CConnectionRpcEndPoint* aliceControl = registerAccount(*platform, alice, "alice", 1);
    CConnectionRpcEndPoint* bobControl = registerAccount(*platform, bob, "bob", 2);
    ASSERT_TRUE(aliceControl && bobControl);

    ASSERT_EQ("0 0", ask<CRpcVoid>(alice, [&](CRpcCallback* callback) {
                         alice.friends.requestFriend(aliceControl, named("bob"), callback);
                     }).codes);
    const FriendUpdate asked = friendUpdate(alice, 1);
    EXPECT_EQ(FRIEND_UPDATE_ADD, asked.update_type());
    EXPECT_EQ("bob", asked.entry().name());
    EXPECT_EQ(FRIEND_REQUESTED, asked.entry().status());
    EXPECT_EQ("FRIEND_TYPE_ZELK", asked.entry().type());
    EXPECT_FALSE(asked.entry().online()) << "no presence before the friendship";
    const FriendUpdate incoming = friendUpdate(bob, 1);
    EXPECT_EQ(FRIEND_UPDATE_ADD, incoming.update_type());
    EXPECT_EQ("alice", incoming.entry().name());
    EXPECT_EQ(FRIEND_PENDING, incoming.entry().status());
    EXPECT_TRUE(bob.seen.waitFor("messageReceived")) << "the request is logged for bob";

    // What does not fit the relation is refused with STATE_INVALID and changes nothing.
    struct CRefusal {
        const char* what;
        std::function<void(CRpcCallback*)> send;
    };
    const std::vector<CRefusal> refusals{
        {"asking twice",
         [&](CRpcCallback* c) { alice.friends.requestFriend(aliceControl, named("bob"), c); }},
        {"accepting one's own request",
         [&](CRpcCallback* c) { alice.friends.acceptFriend(aliceControl, named("bob"), c); }},
        {"asking oneself",
         [&](CRpcCallback* c) { alice.friends.requestFriend(aliceControl, named("alice"), c); }},
        {"asking nobody",
         [&](CRpcCallback* c) { alice.friends.requestFriend(aliceControl, named("nobody"), c); }},
        {"a shout-out before the friendship",
         [&](CRpcCallback* c) { alice.friends.sendShoutout(aliceControl, named("bob"), c); }},
    };
    for (const CRefusal& refusal : refusals) {
        EXPECT_EQ("2 16", ask<CRpcVoid>(alice, refusal.send).codes) << refusal.what;
    }

    ASSERT_EQ("0 0", ask<CRpcVoid>(bob, [&](CRpcCallback* callback) {
                         bob.friends.acceptFriend(bobControl, named("alice"), callback);
                     }).codes);
    for (const auto& [side, other, id] : {std::tuple{&alice, "bob", 2u}, std::tuple{&bob, "alice", 1u}}) {
        const FriendUpdate accepted = friendUpdate(*side, 2);
        EXPECT_EQ(FRIEND_UPDATE_UPDATE, accepted.update_type()) << other;
        EXPECT_EQ(other, accepted.entry().name());
        EXPECT_EQ(FRIEND_ACCEPTED, accepted.entry().status()) << other;
        EXPECT_TRUE(accepted.entry().online()) << other;
        EXPECT_EQ(id, accepted.entry().gandry_id()) << other;
    }
    EXPECT_TRUE(alice.seen.waitFor("messageReceived")) << "the acceptance is logged for alice";

    const CAnswer listed = ask<CFetchFriendsResponse>(alice, [&](CRpcCallback* callback) {
        alice.friends.fetchFriends(aliceControl, RpcVoid(), callback);
    });
    ASSERT_EQ("0 0", listed.codes);
    const auto friends = parsed<FetchFriendsResponse>(listed.bytes);
    ASSERT_EQ(1, friends.update_size());
    EXPECT_EQ("bob", friends.update(0).entry().name());
    EXPECT_EQ(FRIEND_ACCEPTED, friends.update(0).entry().status());
    EXPECT_TRUE(friends.update(0).entry().online());
    EXPECT_EQ(2u, friends.update(0).entry().gandry_id());
}

TEST_F(SocialStackTest, AFriendsPresenceFollowsItsRegistrationTuningAndLeaving) {
    start("account alice pw id=1\naccount bob pw id=2\n");
    CClientStack alice(platform->caFile());
    auto bob = newStack();
    CConnectionRpcEndPoint* aliceControl = registerAccount(*platform, alice, "alice", 1);
    CConnectionRpcEndPoint* bobControl = registerAccount(*platform, *bob, "bob", 2);
    ASSERT_TRUE(aliceControl && bobControl);
    makeFriends(alice, aliceControl, "alice", *bob, bobControl, "bob");

    struct CStep {
        const char* what;
        std::function<void()> act;
        bool online;
        uint32_t gandryId;
        int32_t frequency; // -1: none given
    };
    const std::vector<CStep> steps{
        {"bob tunes 120", [&] { ASSERT_TRUE(tuneFrequency(*bob, bobControl, 2, 120)); }, true, 2, 120},
        {"bob leaves", [&] { bob.reset(); }, false, 0, -1},
        {"bob registers again",
         [&] {
             bob = newStack();
             bobControl = registerAccount(*platform, *bob, "bob", 2);
             ASSERT_TRUE(bobControl);
         },
         true, 2, -1},
        {"bob tunes 100", [&] { ASSERT_TRUE(tuneFrequency(*bob, bobControl, 2, 100)); }, true, 2, 100},
    };
    std::size_t updates = alice.seen.count("updateFriend");
    for (const CStep& step : steps) {
        step.act();
        const FriendUpdate update = friendUpdate(alice, ++updates);
        EXPECT_EQ(FRIEND_UPDATE_UPDATE, update.update_type()) << step.what;
        EXPECT_EQ("bob", update.entry().name()) << step.what;
        EXPECT_EQ(FRIEND_ACCEPTED, update.entry().status()) << step.what;
        EXPECT_EQ(step.online, update.entry().online()) << step.what;
        EXPECT_EQ(step.gandryId != 0, update.entry().has_gandry_id()) << step.what;
        EXPECT_EQ(step.gandryId, update.entry().gandry_id()) << step.what;
        EXPECT_EQ(step.frequency >= 0, update.entry().has_frequency()) << step.what;
        if (step.frequency >= 0) {
            EXPECT_EQ(step.frequency, update.entry().frequency()) << step.what;
        }
    }
}

TEST_F(SocialStackTest, ABlockedUserIsRemovedAndHeardFromNoMoreUntilUnblocked) {
    start("account alice pw id=1\naccount bob pw id=2\n");
    CClientStack alice(platform->caFile());
    CClientStack bob(platform->caFile());
    CConnectionRpcEndPoint* aliceControl = registerAccount(*platform, alice, "alice", 1);
    CConnectionRpcEndPoint* bobControl = registerAccount(*platform, bob, "bob", 2);
    ASSERT_TRUE(aliceControl && bobControl);
    const auto aliceCalls =
        [&](const std::function<void(CGandryClientFriendsService&, CRpcCallback*)>& call) {
            return ask<CRpcVoid>(alice, [&](CRpcCallback* callback) { call(alice.friends, callback); }).codes;
        };
    const auto bobCalls = [&](const std::function<void(CGandryClientFriendsService&, CRpcCallback*)>& call) {
        return ask<CRpcVoid>(bob, [&](CRpcCallback* callback) { call(bob.friends, callback); }).codes;
    };

    ASSERT_EQ("0 0", bobCalls([&](auto& friends, auto* c) {
                  friends.requestFriend(bobControl, named("alice"), c);
              }));
    EXPECT_EQ(FRIEND_PENDING, friendUpdate(alice, 1).entry().status());
    EXPECT_EQ(FRIEND_REQUESTED, friendUpdate(bob, 1).entry().status());

    ASSERT_EQ("0 0", aliceCalls([&](auto& friends, auto* c) {
                  friends.blockFriend(aliceControl, named("bob"), c);
              }));
    const FriendUpdate blocked = friendUpdate(alice, 2);
    EXPECT_EQ(FRIEND_UPDATE_UPDATE, blocked.update_type());
    EXPECT_EQ(FRIEND_BLOCKED, blocked.entry().status());
    const FriendUpdate removed = friendUpdate(bob, 2);
    EXPECT_EQ(FRIEND_UPDATE_REMOVE, removed.update_type());
    EXPECT_EQ("alice", removed.entry().name());

    EXPECT_EQ("2 16", aliceCalls([&](auto& friends, auto* c) {
                  friends.blockFriend(aliceControl, named("bob"), c);
              }));
    // Bob may ask again, but alice hears nothing of it; he cannot shout out to her or leave
    // her an offline whisper.
    ASSERT_EQ("0 0", bobCalls([&](auto& friends, auto* c) {
                  friends.requestFriend(bobControl, named("alice"), c);
              }));
    EXPECT_EQ(FRIEND_REQUESTED, friendUpdate(bob, 3).entry().status());
    EXPECT_EQ("2 16",
              bobCalls([&](auto& friends, auto* c) { friends.sendShoutout(bobControl, named("alice"), c); }));
    AudioRecordingRequest recording;
    recording.set_type(RECORDING_OFFLINE_WHISPER);
    recording.set_destination_name("alice");
    EXPECT_EQ("2 1", ask<CAudioRecordingResponse>(bob, [&](CRpcCallback* callback) {
                         bob.recordings.requestRecording(bobControl, recording, callback);
                     }).codes);

    ASSERT_EQ("0 0", aliceCalls([&](auto& friends, auto* c) {
                  friends.unblockFriend(aliceControl, named("bob"), c);
              }));
    const FriendUpdate unblocked = friendUpdate(alice, 3);
    EXPECT_EQ(FRIEND_UPDATE_REMOVE, unblocked.update_type()) << "bob's request did not reach alice";
    EXPECT_EQ("bob", unblocked.entry().name());
    EXPECT_EQ("2 16", aliceCalls([&](auto& friends, auto* c) {
                  friends.unblockFriend(aliceControl, named("bob"), c);
              }));
    EXPECT_EQ(1u, alice.seen.count("messageReceived")) << "only the first request was logged";
}

TEST_F(SocialStackTest, AFriendWhisperStartsAndEndsAtTheFriendAsNoChannelWhisper) {
    start("account alice pw id=1\naccount bob pw id=2\naccount carol pw id=3\n");
    CClientStack alice(platform->caFile());
    CClientStack bob(platform->caFile());
    CClientStack carol(platform->caFile());
    CConnectionRpcEndPoint* aliceControl = registerAccount(*platform, alice, "alice", 1);
    CConnectionRpcEndPoint* bobControl = registerAccount(*platform, bob, "bob", 2);
    CConnectionRpcEndPoint* carolControl = registerAccount(*platform, carol, "carol", 3);
    ASSERT_TRUE(aliceControl && bobControl && carolControl);
    makeFriends(alice, aliceControl, "alice", bob, bobControl, "bob");
    // A friend is whispered to wherever it is tuned.
    ASSERT_TRUE(tuneFrequency(alice, aliceControl, 1, 200));
    ASSERT_TRUE(tuneFrequency(bob, bobControl, 2, 100));
    ASSERT_TRUE(tuneFrequency(carol, carolControl, 3, 100));

    const auto bobAsks = [&](const CSend& send) { return ask<CRpcVoid>(bob, send).codes; };
    SetAudioStateRequest interrupted;
    interrupted.set_audio_state(AUDIO_STATE_INTERRUPTED);
    SetAudioStateRequest normal;
    normal.set_audio_state(AUDIO_STATE_NORMAL);
    const auto dnd = [](ParticipantWhisperDndStatus status) {
        SetDndStatusRequest request;
        request.mutable_dnd_status()->set_whisper_dnd(status);
        return request;
    };
    uint32_t bobsWhisper = 0;
    struct CRefusal {
        const char* what;
        uint32_t destination;
        std::function<void()> before;
        std::function<void()> after;
        const char* codes;
    };
    const auto nothing = [] {};
    const std::vector<CRefusal> refusals{
        {"no friend", 3, nothing, nothing, "2 16"},
        {"nobody", 99, nothing, nothing, "2 16"},
        {"a friend whose audio is interrupted", 2,
         [&] {
             ASSERT_EQ("0 0",
                       bobAsks([&](auto* c) { bob.control.setAudioState(bobControl, interrupted, c); }));
         },
         [&] {
             ASSERT_EQ("0 0", bobAsks([&](auto* c) { bob.control.setAudioState(bobControl, normal, c); }));
         },
         "2 9"},
        {"a friend who mutes friends", 2,
         [&] {
             ASSERT_EQ("0 0", bobAsks([&](auto* c) {
                           bob.channels.setDndStatus(bobControl, dnd(DND_WHISPER_MUTE_FRIENDS), c);
                       }));
         },
         [&] {
             ASSERT_EQ("0 0", bobAsks([&](auto* c) {
                           bob.channels.setDndStatus(bobControl, dnd(DND_WHISPER_MUTE_NONE), c);
                       }));
         },
         "2 1"},
        {"a friend busy whispering", 2,
         [&] {
             const CAnswer granted = ask<CAudioBroadcastResponse>(
                 bob, [&](auto* c) { bob.channels.requestWhisper(bobControl, whisperTo(3), c); });
             ASSERT_EQ("0 0", granted.codes);
             bobsWhisper = parsed<AudioBroadcastResponse>(granted.bytes).message_id();
         },
         [&] {
             AudioBroadcastTerminateRequest release;
             release.set_message_id(bobsWhisper);
             ASSERT_EQ("0 0", bobAsks([&](auto* c) { bob.channels.releaseWhisper(bobControl, release, c); }));
         },
         "2 8"},
    };
    for (const CRefusal& refusal : refusals) {
        refusal.before();
        EXPECT_EQ(refusal.codes, ask<CAudioBroadcastResponse>(
                                     alice,
                                     [&](CRpcCallback* callback) {
                                         alice.friends.requestWhisper(
                                             aliceControl, whisperTo(refusal.destination), callback);
                                     })
                                     .codes)
            << refusal.what;
        refusal.after();
    }
    EXPECT_EQ(0u, bob.seen.count("whisperStarting")) << "no refused whisper reached bob";

    const CAnswer granted = ask<CAudioBroadcastResponse>(alice, [&](CRpcCallback* callback) {
        alice.friends.requestWhisper(aliceControl, whisperTo(2), callback);
    });
    ASSERT_EQ("0 0", granted.codes);
    const auto grant = parsed<AudioBroadcastResponse>(granted.bytes);
    EXPECT_EQ(60u, grant.time_limit());
    const auto starting = bob.seen.waitFor("whisperStarting");
    ASSERT_TRUE(starting);
    const auto notice = parsed<AudioBroadcastStartingRequest>(*starting);
    EXPECT_EQ(grant.message_id(), notice.message_id());
    EXPECT_EQ(1u, notice.source_id());
    EXPECT_EQ(2u, notice.destination_id());
    EXPECT_EQ(grant.broadcast_address().port(), notice.broadcast_address().port());
    EXPECT_TRUE(saysFriendWhisper(notice.pinboard()));

    // The client releases without a callback.
    AudioBroadcastTerminateRequest release;
    release.set_message_id(grant.message_id());
    alice.friends.releaseWhisper(aliceControl, release, nullptr);
    const auto ended = bob.seen.waitFor("whisperTerminated");
    ASSERT_TRUE(ended);
    const auto terminated = parsed<AudioBroadcastTerminatedRequest>(*ended);
    EXPECT_EQ(grant.message_id(), terminated.message_id());
    EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST, terminated.cause());
    EXPECT_EQ(1u, terminated.source_id());
    EXPECT_TRUE(saysFriendWhisper(terminated.pinboard()));
    EXPECT_EQ(0u, alice.seen.count("whisperTerminated")) << "the whisperer released it itself";
}

TEST_F(SocialStackTest, AShoutOutReachesItsFriendAndItsMessageLogWhereReadMarksAndDeletionsCount) {
    start("account alice pw id=1\naccount bob pw id=2\n");
    CClientStack alice(platform->caFile());
    CClientStack bob(platform->caFile());
    CConnectionRpcEndPoint* aliceControl = registerAccount(*platform, alice, "alice", 1);
    CConnectionRpcEndPoint* bobControl = registerAccount(*platform, bob, "bob", 2);
    ASSERT_TRUE(aliceControl && bobControl);
    makeFriends(alice, aliceControl, "alice", bob, bobControl, "bob");
    ASSERT_TRUE(bob.seen.waitFor("messageReceived")) << "the friend request";

    // The friends model sends its shout-out without a callback.
    alice.friends.sendShoutout(aliceControl, named("bob"), nullptr);
    ASSERT_TRUE(bob.seen.waitForNth("messageReceived", 2));

    const CAnswer first = ask<CGetParticipantMessageLogResponse>(
        bob, [&](CRpcCallback* callback) { bob.messageLog.getMessages(bobControl, page(0, 20), callback); });
    ASSERT_EQ("0 0", first.codes);
    const auto log = parsed<GetParticipantMessageLogResponse>(first.bytes);
    ASSERT_EQ(2, log.messages_size()) << "a short page: the log is complete";
    const ParticipantMessageLogEntry& shoutOut = log.messages(0);
    EXPECT_EQ(MESSAGE_LOG_TYPE_SHOUTOUT, shoutOut.type());
    EXPECT_EQ("{\"BODY\":\"MESSAGE_LOG_SHOUTOUT\",\"ARGS\":[\"alice\"]}", shoutOut.body_json());
    EXPECT_FALSE(shoutOut.has_action());
    EXPECT_FALSE(shoutOut.message_read());
    const ParticipantMessageLogEntry& request = log.messages(1);
    EXPECT_EQ(MESSAGE_LOG_TYPE_FRIEND_REQUEST, request.type());
    EXPECT_EQ("{\"BODY\":\"MESSAGE_LOG_FRIEND_REQUEST\",\"ARGS\":[\"alice\"]}", request.body_json());

    ParticipantMessageLogMarkReadRequest read;
    ParticipantMessageLogMarkReadRequestEntry* mark = read.add_entries();
    mark->set_message_id(shoutOut.message_id());
    mark->set_message_read(true);
    ParticipantMessageLogDeleteRequest remove;
    remove.set_message_id(request.message_id());
    struct CStep {
        const char* what;
        CSend send;
        const char* codes;
        uint32_t newMessages;
    };
    const std::vector<CStep> steps{
        {"nothing yet", nullptr, "", 2},
        // This client never marks entries read, so it has no call for it: the generic send.
        {"the shout-out marked read",
         [&](CRpcCallback* c) { bob.messageLog.sendRequest(bobControl, 2, read, c); }, "0 0", 1},
        {"the friend request deleted",
         [&](CRpcCallback* c) { bob.messageLog.deleteMessage(bobControl, remove, c); }, "0 0", 0},
        {"the friend request deleted again",
         [&](CRpcCallback* c) { bob.messageLog.deleteMessage(bobControl, remove, c); }, "2 2", 0},
    };
    for (const CStep& step : steps) {
        if (step.send) {
            EXPECT_EQ(step.codes, ask<CRpcVoid>(bob, step.send).codes) << step.what;
        }
        const CAnswer stats = ask<CGetParticipantMessageLogStatsResponse>(
            bob, [&](CRpcCallback* callback) { bob.messageLog.getStats(bobControl, RpcVoid(), callback); });
        ASSERT_EQ("0 0", stats.codes) << step.what;
        EXPECT_EQ(step.newMessages,
                  parsed<GetParticipantMessageLogStatsResponse>(stats.bytes).new_messages_count())
            << step.what;
    }
    const auto after = parsed<GetParticipantMessageLogResponse>(
        ask<CGetParticipantMessageLogResponse>(bob, [&](CRpcCallback* callback) {
            bob.messageLog.getMessages(bobControl, page(0, 20), callback);
        }).bytes);
    ASSERT_EQ(1, after.messages_size());
    EXPECT_EQ(shoutOut.message_id(), after.messages(0).message_id());
    EXPECT_TRUE(after.messages(0).message_read());
}

// The client asks for the next page with the number of entries it has received, deleted ones
// included; neither its deletions nor entries that arrive meanwhile may move that page.
TEST_F(SocialStackTest, TheNextMessageLogPageStaysPutAcrossDeletionsAndNewEntries) {
    struct CCase {
        const char* what;
        bool deleteNewest;
        bool shoutOutMeanwhile;
    };
    for (const CCase& each :
         {CCase{"a deletion", true, false}, CCase{"a new entry", false, true}, CCase{"both", true, true}}) {
        SCOPED_TRACE(each.what);
        start("account alice pw id=1\naccount bob pw id=2\n");
        CClientStack alice(platform->caFile());
        CClientStack bob(platform->caFile());
        CConnectionRpcEndPoint* aliceControl = registerAccount(*platform, alice, "alice", 1);
        CConnectionRpcEndPoint* bobControl = registerAccount(*platform, bob, "bob", 2);
        ASSERT_TRUE(aliceControl && bobControl);
        makeFriends(alice, aliceControl, "alice", bob, bobControl, "bob");
        for (std::size_t shoutOut = 1; shoutOut <= 2; ++shoutOut) {
            alice.friends.sendShoutout(aliceControl, named("bob"), nullptr);
            ASSERT_TRUE(bob.seen.waitForNth("messageReceived", 1 + shoutOut));
        }
        const auto pageOf = [&](uint32_t start, uint32_t count) {
            const CAnswer answer = ask<CGetParticipantMessageLogResponse>(bob, [&](CRpcCallback* callback) {
                bob.messageLog.getMessages(bobControl, page(start, count), callback);
            });
            EXPECT_EQ("0 0", answer.codes);
            return parsed<GetParticipantMessageLogResponse>(answer.bytes);
        };

        const auto first = pageOf(0, 2);
        ASSERT_EQ(2, first.messages_size());
        EXPECT_EQ(MESSAGE_LOG_TYPE_SHOUTOUT, first.messages(0).type());
        EXPECT_EQ(MESSAGE_LOG_TYPE_SHOUTOUT, first.messages(1).type());
        if (each.deleteNewest) {
            ParticipantMessageLogDeleteRequest remove;
            remove.set_message_id(first.messages(0).message_id());
            ASSERT_EQ("0 0", ask<CRpcVoid>(bob, [&](CRpcCallback* callback) {
                                 bob.messageLog.deleteMessage(bobControl, remove, callback);
                             }).codes);
        }
        if (each.shoutOutMeanwhile) {
            alice.friends.sendShoutout(aliceControl, named("bob"), nullptr);
            ASSERT_TRUE(bob.seen.waitForNth("messageReceived", 4));
        }
        const auto second = pageOf(2, 2);
        ASSERT_EQ(1, second.messages_size()) << "the oldest entry, and only it";
        EXPECT_EQ(MESSAGE_LOG_TYPE_FRIEND_REQUEST, second.messages(0).type());

        // Paging afresh shows the log as it is now.
        const auto afresh = pageOf(0, 20);
        EXPECT_EQ(3 - (each.deleteNewest ? 1 : 0) + (each.shoutOutMeanwhile ? 1 : 0), afresh.messages_size());
        EXPECT_EQ(MESSAGE_LOG_TYPE_FRIEND_REQUEST, afresh.messages(afresh.messages_size() - 1).type());
    }
}

TEST_F(SocialStackTest, AnOfflineWhisperIsRecordedAndPlayedBackToItsRecipientWithTheSamePayloadsInOrder) {
    start("account alice pw id=1\naccount bob pw id=2\n");
    CClientStack alice(platform->caFile());
    CConnectionRpcEndPoint* aliceControl = registerAccount(*platform, alice, "alice", 1);
    ASSERT_TRUE(aliceControl);

    // Sent last first, as datagrams may arrive out of order; long enough that a playback is
    // still streaming when it is stopped.
    constexpr uint32_t packets = 100;
    std::vector<uint32_t> lastFirst;
    for (uint32_t sequence = packets; sequence >= 1; --sequence) {
        lastFirst.push_back(sequence);
    }
    const auto recording = recordOfflineWhisper(alice, aliceControl, 1, "bob", lastFirst);
    EXPECT_EQ(packets * 20, recording.duraiton_millis()) << "SILK packets of 20 ms";

    CClientStack bob(platform->caFile());
    CConnectionRpcEndPoint* bobControl = registerAccount(*platform, bob, "bob", 2);
    ASSERT_TRUE(bobControl);
    const CAnswer listed = ask<CGetParticipantMessageLogResponse>(
        bob, [&](CRpcCallback* callback) { bob.messageLog.getMessages(bobControl, page(0, 20), callback); });
    const auto log = parsed<GetParticipantMessageLogResponse>(listed.bytes);
    ASSERT_EQ(1, log.messages_size());
    EXPECT_EQ(MESSAGE_LOG_TYPE_OFFLINE_WHISPER, log.messages(0).type());
    EXPECT_EQ("{\"BODY\":\"MESSAGE_LOG_OFFLINE_WHISPER\",\"ARGS\":[\"alice\"]}", log.messages(0).body_json());
    EXPECT_EQ(MESSAGE_LOG_ACTION_PLAYBACK_RECORDING, log.messages(0).action());
    EXPECT_EQ("[" + std::to_string(recording.recording_id()) + "," + std::to_string(packets * 20) + "]",
              log.messages(0).action_arguments_json());

    CUdpTestPeer player;
    const auto whole = play(bob, bobControl, player, 2, recording.recording_id(), 0);
    EXPECT_EQ(packets, whole.last_sequence_number());
    EXPECT_EQ(AUDIO_CODEC_SILK, whole.audio_codec());
    EXPECT_EQ(1u, whole.source_id());
    EXPECT_EQ(2u, whole.destination_id());
    for (uint32_t sequence = 1; sequence <= packets; ++sequence) {
        const auto heard = hear(player);
        ASSERT_TRUE(heard) << "packet " << sequence;
        EXPECT_EQ(whole.playback_address().port(), heard->fromPort);
        EXPECT_EQ(whole.message_id(), heard->packet.messageId);
        EXPECT_EQ(1u, heard->packet.sourceId);
        ASSERT_EQ(sequence, heard->packet.sequenceNumber);
        EXPECT_EQ(payloadOf(sequence), heard->packet.payload);
    }

    // A stopped playback streams no more: every packet of it comes before the next playback's,
    // which starts near the end and would stream alongside it were it still running.
    const auto stopped = play(bob, bobControl, player, 2, recording.recording_id(), 0);
    ASSERT_NE(whole.message_id(), stopped.message_id());
    const auto firstHeard = hear(player);
    ASSERT_TRUE(firstHeard);
    EXPECT_EQ(stopped.message_id(), firstHeard->packet.messageId);
    EXPECT_EQ("0 0", ask<CRpcVoid>(bob, [&](CRpcCallback* callback) {
                         bob.recordings.terminateRecordingPlayback(
                             bobControl, TerminateAudioRecordingPlaybackRequest(), callback);
                     }).codes);
    const auto tail = play(bob, bobControl, player, 2, recording.recording_id(), (packets - 5) * 20);
    EXPECT_EQ(packets, tail.last_sequence_number());
    bool tailStarted = false;
    uint32_t stoppedPackets = 1;
    for (;;) {
        const auto heard = hear(player);
        ASSERT_TRUE(heard) << "the tail's packets";
        if (heard->packet.messageId == stopped.message_id()) {
            EXPECT_FALSE(tailStarted) << "the stopped playback streamed on";
            ++stoppedPackets;
            continue;
        }
        ASSERT_EQ(tail.message_id(), heard->packet.messageId);
        if (!tailStarted) {
            EXPECT_EQ(packets - 4, heard->packet.sequenceNumber);
        }
        tailStarted = true;
        if (heard->packet.sequenceNumber == packets) {
            break;
        }
    }
    EXPECT_LT(stoppedPackets, packets);
}

// The recording's length, its playback's codec and the place an offset starts from follow the
// whisper codec's frame length.
TEST_F(SocialStackTest, ARecordingFollowsTheWhisperCodecInLengthCodecAndOffset) {
    struct CCase {
        AudioCodec codec;
        uint32_t frameMillis;
    };
    for (const CCase& each : {CCase{AUDIO_CODEC_SILK, 20}, CCase{AUDIO_CODEC_iLBC, 30}}) {
        SCOPED_TRACE(AudioCodec_Name(each.codec));
        start("account alice pw id=1\naccount bob pw id=2\n", 20, each.codec);
        CClientStack alice(platform->caFile());
        CClientStack bob(platform->caFile());
        CConnectionRpcEndPoint* aliceControl = registerAccount(*platform, alice, "alice", 1);
        CConnectionRpcEndPoint* bobControl = registerAccount(*platform, bob, "bob", 2);
        ASSERT_TRUE(aliceControl && bobControl);

        const auto recording = recordOfflineWhisper(alice, aliceControl, 1, "bob", {1, 2, 3, 4});
        EXPECT_EQ(4 * each.frameMillis, recording.duraiton_millis());
        ASSERT_TRUE(bob.seen.waitFor("messageReceived"));

        CUdpTestPeer player;
        // Two frames and a part of the third in: playback starts with the third.
        const auto stream = play(bob, bobControl, player, 2, recording.recording_id(),
                                 2 * each.frameMillis + each.frameMillis / 2);
        EXPECT_EQ(each.codec, stream.audio_codec());
        EXPECT_EQ(4u, stream.last_sequence_number());
        EXPECT_EQ(4 * each.frameMillis, stream.duration_millis());
        for (const uint32_t sequence : {3u, 4u}) {
            const auto heard = hear(player);
            ASSERT_TRUE(heard) << "packet " << sequence;
            EXPECT_EQ(sequence, heard->packet.sequenceNumber);
            EXPECT_EQ(payloadOf(sequence), heard->packet.payload);
        }
    }
}

TEST_F(SocialStackTest, FacebookLinksFindFriendsSwitchTheSignInAndEndWithALogout) {
    start("account alice pw id=1 facebook-name=Alice_A\n"
          "account bob pw id=2 facebook=FB-BOB facebook-name=Bob_B\n"
          "account carol pw id=3 facebook=FB-CAROL facebook-signin=off\n"
          "facebook-identity FB-ALICE\n");
    CClientStack alice(platform->caFile());
    CClientStack bob(platform->caFile());
    CConnectionRpcEndPoint* aliceControl = registerAccount(*platform, alice, "alice", 1);
    CConnectionRpcEndPoint* bobControl = registerAccount(*platform, bob, "bob", 2);
    ASSERT_TRUE(aliceControl && bobControl);
    const auto linkFriends = [&](const std::string& token) {
        FacebookLinkFriendsRequest request;
        request.set_facebook_access_token(token);
        return ask<CFacebookLinkFriendsResponse>(alice, [&](CRpcCallback* callback) {
            alice.facebook.linkFriends(aliceControl, request, callback);
        });
    };

    EXPECT_EQ("2 2", linkFriends("FB-BOB").codes) << "bob's Facebook identity";
    EXPECT_EQ("2 1", linkFriends("FB-NOBODY").codes) << "no Facebook identity";
    const CAnswer linked = linkFriends("FB-ALICE");
    ASSERT_EQ("0 0", linked.codes);
    const auto matched = parsed<FacebookLinkFriendsResponse>(linked.bytes);
    ASSERT_EQ(1, matched.matched_friends_size()) << "carol has no Facebook name";
    EXPECT_EQ("bob", matched.matched_friends(0).username());
    EXPECT_EQ("Bob_B", matched.matched_friends(0).facebook_name());
    for (const auto& [side, other, facebookName, id] :
         {std::tuple{&alice, "bob", "Bob_B", 2u}, std::tuple{&bob, "alice", "Alice_A", 1u}}) {
        const FriendEntry entry = friendUpdate(*side, 1).entry();
        EXPECT_EQ(other, entry.name());
        EXPECT_EQ(FRIEND_ACCEPTED, entry.status()) << other;
        EXPECT_EQ("FRIEND_TYPE_FACEBOOK", entry.type()) << other;
        ASSERT_TRUE(entry.pinboard().HasExtension(friend_entry_facebook)) << other;
        EXPECT_EQ(facebookName, entry.pinboard().GetExtension(friend_entry_facebook).facebook_name());
        EXPECT_TRUE(entry.online()) << other;
        EXPECT_EQ(id, entry.gandry_id()) << other;
    }
    EXPECT_TRUE(bob.seen.waitFor("messageReceived")) << "the Facebook friend is logged for bob";

    // The linked identity signs in as alice, who then drops the link.
    auto aliceByFacebook = newStack();
    CConnectionRpcEndPoint* facebookControl = nullptr;
    const CAnswer signedIn = registerWithFacebook(*aliceByFacebook, "FB-ALICE", &facebookControl);
    ASSERT_EQ("0 0", signedIn.codes);
    const auto registered = parsed<RegisterResponse>(signedIn.bytes);
    EXPECT_EQ(1u, registered.gandry_id());
    ASSERT_TRUE(registered.HasExtension(register_response_facebook));
    EXPECT_TRUE(registered.GetExtension(register_response_facebook).facebook_linked());
    const auto logout = [&] {
        return ask<CRpcVoid>(*aliceByFacebook,
                             [&](CRpcCallback* callback) {
                                 aliceByFacebook->facebook.logout(facebookControl, RpcVoid(), callback);
                             })
            .codes;
    };
    EXPECT_EQ("0 0", logout());
    EXPECT_EQ("2 16", logout()) << "no link left to drop";

    const auto refusedWith = [&](const std::string& token) {
        auto client = newStack();
        const CAnswer answer = registerWithFacebook(*client, token);
        EXPECT_EQ("2 1", answer.codes) << token;
        const auto pinBoard = parsed<RpcRemoteExceptionPinBoard>(answer.pinBoard);
        EXPECT_TRUE(pinBoard.HasExtension(facebook_root_cause)) << token;
        return pinBoard.GetExtension(facebook_root_cause);
    };
    EXPECT_EQ(FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND, refusedWith("FB-ALICE")) << "logged out";
    EXPECT_EQ(FACEBOOK_SIGNIN_FAILED_AUTH_METHOD_INVALID, refusedWith("FB-CAROL"))
        << "carol's account refuses Facebook sign-in";

    // Carol makes Facebook her sign-in method; from then on her token signs her in.
    CClientStack carol(platform->caFile());
    CConnectionRpcEndPoint* carolControl = registerAccount(*platform, carol, "carol", 3);
    ASSERT_TRUE(carolControl);
    const auto switchTo = [&](const std::string& token) {
        FacebookSwitchAuthenticationRequest request;
        request.set_facebook_access_token(token);
        return ask<CRpcVoid>(carol,
                             [&](CRpcCallback* callback) {
                                 carol.facebook.switchToFacebookAuthentication(carolControl, request,
                                                                               callback);
                             })
            .codes;
    };
    EXPECT_EQ("2 2", switchTo("FB-BOB")) << "bob's Facebook identity";
    ASSERT_EQ("0 0", switchTo("FB-CAROL"));
    auto carolByFacebook = newStack();
    const CAnswer carolSignedIn = registerWithFacebook(*carolByFacebook, "FB-CAROL");
    ASSERT_EQ("0 0", carolSignedIn.codes);
    const auto carolRegistered = parsed<RegisterResponse>(carolSignedIn.bytes);
    EXPECT_EQ(3u, carolRegistered.gandry_id());
    EXPECT_TRUE(carolRegistered.GetExtension(register_response_facebook).facebook_linked());
}

TEST_F(SocialStackTest, AUserSearchMatchesItsScopeWithinItsLimitAndMarksATruncatedList) {
    start("account alice pw id=1 email=alice@example.com\naccount alicia pw id=2\n"
          "account bob pw id=3 email=bob@alice.org\naccount carol pw id=4 email=carol@example.com\n",
          2);
    CClientStack searcher(platform->caFile());
    CConnectionRpcEndPoint* control = registerAccount(*platform, searcher, "carol", 4);
    ASSERT_TRUE(control);
    struct CCase {
        const char* query;
        UserSearchScope scope;
        uint32_t limit;
        std::vector<std::string> names;
        bool truncated;
    };
    const std::vector<CCase> cases{
        {"ali", USER_SEARCH_SCOPE_USERNAME, 0, {"alice", "alicia"}, false},
        {"ALI", USER_SEARCH_SCOPE_USERNAME, 0, {"alice", "alicia"}, false},
        {"ali", USER_SEARCH_SCOPE_EMAIL, 0, {"alice", "bob"}, false},
        {"ali", USER_SEARCH_SCOPE_ALL, 0, {"alice", "alicia"}, true},
        {"ali", USER_SEARCH_SCOPE_USERNAME, 1, {"alice"}, true},
        {"ali", USER_SEARCH_SCOPE_USERNAME, 5, {"alice", "alicia"}, false},
        {"example.com", USER_SEARCH_SCOPE_USERNAME, 0, {}, false},
        {"", USER_SEARCH_SCOPE_ALL, 0, {}, false},
    };
    for (const CCase& each : cases) {
        UserSearchRequest request;
        request.set_query(each.query);
        request.set_scope(each.scope);
        request.set_results_limit(each.limit);
        const CAnswer answer = ask<CUserSearchResponse>(searcher, [&](CRpcCallback* callback) {
            searcher.globals.userSearch(control, request, callback);
        });
        ASSERT_EQ("0 0", answer.codes) << each.query;
        const auto response = parsed<UserSearchResponse>(answer.bytes);
        std::vector<std::string> names;
        for (const UserSearchMatchEntry& match : response.match()) {
            names.push_back(match.username());
        }
        EXPECT_EQ(each.names, names) << each.query << " in scope " << each.scope << " limit " << each.limit;
        EXPECT_EQ(each.truncated, response.results_truncated())
            << each.query << " in scope " << each.scope << " limit " << each.limit;
    }
}

TEST_F(SocialStackTest, AScriptedRefusalOfASocialCallArrivesWithItsPinBoardAndTheTranscriptKeepsTheCall) {
    start("account alice pw id=1\nfacebook-identity FB-ALICE\n");
    CClientStack alice(platform->caFile());
    CConnectionRpcEndPoint* control = registerAccount(*platform, alice, "alice", 1);
    ASSERT_TRUE(control);

    RpcRemoteExceptionPinBoard rootCause;
    rootCause.SetExtension(facebook_root_cause, FACEBOOK_SIGNIN_FAILED_AUTH_METHOD_INVALID);
    CScriptedAnswer script;
    script.service = "ClientFacebookService";
    script.method = 1;
    script.action = CScriptedAnswer::CAction::RemoteException;
    script.remoteExceptionCode = ClientFacebookServiceExceptionCode::FACEBOOK_ID_ALREADY_LINKED;
    script.hasPinBoard = true;
    script.pinBoard = rootCause.SerializeAsString();
    platform->scriptAnswer(script);

    FacebookSwitchAuthenticationRequest request;
    request.set_facebook_access_token("FB-ALICE");
    const auto switchOnce = [&] {
        return ask<CRpcVoid>(alice, [&](CRpcCallback* callback) {
            alice.facebook.switchToFacebookAuthentication(control, request, callback);
        });
    };
    const CAnswer scripted = switchOnce();
    EXPECT_EQ("2 2", scripted.codes);
    const auto pinBoard = parsed<RpcRemoteExceptionPinBoard>(scripted.pinBoard);
    ASSERT_TRUE(pinBoard.HasExtension(facebook_root_cause));
    EXPECT_EQ(FACEBOOK_SIGNIN_FAILED_AUTH_METHOD_INVALID, pinBoard.GetExtension(facebook_root_cause));
    EXPECT_EQ("0 0", switchOnce().codes) << "the rule is used up; the call is handled as usual";

    int calls = 0;
    EXPECT_TRUE(platform->transcript().waitFor(
        [&](const CTranscriptEntry& entry) {
            if (!entry.isRpc || entry.rpc.service != "ClientFacebookService" ||
                entry.rpc.messageType != CWireFormat::rpcRequest) {
                return false;
            }
            EXPECT_EQ(1u, entry.rpc.method);
            EXPECT_EQ("FB-ALICE",
                      parsed<FacebookSwitchAuthenticationRequest>(entry.rpc.payload).facebook_access_token());
            return ++calls == 2;
        },
        STACK_WAIT));
}

} // namespace
