#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "AudioBroadcastRejectRequest.pb.h"
#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "AudioRecordingPlayback.pb.h"
#include "FetchFriendsResponse.pb.h"
#include "FriendRequest.pb.h"
#include "FriendUpdate.pb.h"
#include "GandryClientAudioRecordingService.pb.h"
#include "GandryClientMessageLogService.pb.h"
#include "GetParticipantMessageLog.pb.h"
#include "GetParticipantMessageLogStats.pb.h"
#include "ParticipantMessageLogDelete.pb.h"
#include "RequestAudioRecording.pb.h"
#include "RpcVoid.pb.h"
#include "TerminateAudioRecording.pb.h"
#include "UserSearchRequest.pb.h"
#include "UserSearchResponse.pb.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace TestPlatformTests;
using TestPlatform::CPlatformOptions;
using TestPlatform::CRpcWireMessage;
using TestPlatform::CTestPlatform;
using TestPlatform::CTranscriptEntry;
using TestPlatform::CWireFormat;

namespace {

const std::string friendsService = "GandryClientFriendsService";
const std::string clientFriendsService = "ClientGandryFriendsService";
const std::string messageLogService = "GandryClientMessageLogService";
const std::string clientMessageLogService = "ClientGandryMessageLogService";
const std::string recordingService = "GandryClientAudioRecordingService";
const std::string globalsService = "GandryGlobalsService";

class SocialTest : public ::testing::Test {
protected:
    void start(const std::string& accountFile, uint32_t searchLimit = 20) {
        CPlatformOptions options;
        options.userSearchLimit = searchLimit;
        platform = startedPlatform(accountFile, options);
    }

    std::unique_ptr<CParticipant> signIn(const std::string& name) {
        return registerParticipant(*platform, accountRequest(name, "pw"));
    }

    static CRpcWireMessage call(CParticipant& participant, const std::string& service, uint32_t method,
                                const google::protobuf::MessageLite& request) {
        const auto answer = participant.control->call(service, method, request);
        EXPECT_TRUE(answer.has_value()) << service << " " << method;
        return answer.value_or(CRpcWireMessage{});
    }

    static CRpcWireMessage friendCall(CParticipant& participant, uint32_t method, const std::string& other) {
        FriendRequest request;
        request.set_username(other);
        return call(participant, friendsService, method, request);
    }

    static FriendUpdate nextFriendUpdate(CParticipant& participant) {
        const auto update = participant.control->waitForCall(clientFriendsService, 0);
        EXPECT_TRUE(update.has_value());
        return update ? parsed<FriendUpdate>(update->payload) : FriendUpdate();
    }

    std::unique_ptr<CTestPlatform> platform;
};

TEST_F(SocialTest, AFriendRequestAcceptedOnTheOtherSideNotifiesBothAndFollowsPresence) {
    start("account a pw id=1\naccount b pw id=2\n");
    auto a = signIn("a");
    auto b = signIn("b");
    ASSERT_TRUE(a && b);

    ASSERT_EQ(0u, friendCall(*a, 1, "b").responseCode);
    const FriendUpdate asked = nextFriendUpdate(*a);
    EXPECT_EQ(FRIEND_UPDATE_ADD, asked.update_type());
    EXPECT_EQ("b", asked.entry().name());
    EXPECT_EQ(FRIEND_REQUESTED, asked.entry().status());
    EXPECT_FALSE(asked.entry().online()) << "no presence before the friendship";
    const FriendUpdate incoming = nextFriendUpdate(*b);
    EXPECT_EQ(FRIEND_UPDATE_ADD, incoming.update_type());
    EXPECT_EQ("a", incoming.entry().name());
    EXPECT_EQ(FRIEND_PENDING, incoming.entry().status());
    EXPECT_TRUE(b->control->waitForCall(clientMessageLogService, 0)) << "the request is logged for b";

    // Asking twice, or accepting one's own request, does not fit the state.
    EXPECT_EQ(16u, friendCall(*a, 1, "b").remoteExceptionCode);
    EXPECT_EQ(16u, friendCall(*a, 2, "b").remoteExceptionCode);

    ASSERT_EQ(0u, friendCall(*b, 2, "a").responseCode);
    for (const auto& [side, other, id] : {std::tuple{a.get(), "b", 2u}, std::tuple{b.get(), "a", 1u}}) {
        const FriendUpdate accepted = nextFriendUpdate(*side);
        EXPECT_EQ(FRIEND_UPDATE_UPDATE, accepted.update_type());
        EXPECT_EQ(other, accepted.entry().name());
        EXPECT_EQ(FRIEND_ACCEPTED, accepted.entry().status());
        EXPECT_TRUE(accepted.entry().online());
        EXPECT_EQ(id, accepted.entry().gandry_id());
    }

    const auto listed = parsed<FetchFriendsResponse>(call(*a, friendsService, 0, RpcVoid()).payload);
    ASSERT_EQ(1, listed.update_size());
    EXPECT_EQ("b", listed.update(0).entry().name());
    EXPECT_EQ(FRIEND_ACCEPTED, listed.update(0).entry().status());

    b.reset();
    const FriendUpdate gone = nextFriendUpdate(*a);
    EXPECT_EQ(FRIEND_UPDATE_UPDATE, gone.update_type());
    EXPECT_FALSE(gone.entry().online());
    EXPECT_FALSE(gone.entry().has_gandry_id());
}

// Every notice of a friend whisper says it is no channel whisper, from its start to its end,
// whichever side ends it.
TEST_F(SocialTest, AFriendWhispersNoticesSayItIsNoChannelWhisperFromStartToEnd) {
    start("account a pw id=1\naccount b pw id=2\n");
    auto a = signIn("a");
    auto b = signIn("b");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(0u, friendCall(*a, 1, "b").responseCode);
    ASSERT_EQ(0u, friendCall(*b, 2, "a").responseCode);

    struct CCase {
        const char* ending;
        bool byPartner;
        AudioBroadcastTerminationCause cause;
    };
    for (const CCase& each : {CCase{"released", false, AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST},
                              CCase{"rejected", true, AUDIO_BROADCAST_TERMINATION_CAUSE_REJECT}}) {
        AudioBroadcastRequest request;
        request.set_destination_id(2);
        const CRpcWireMessage granted = call(*a, friendsService, 6, request);
        ASSERT_EQ(0u, granted.responseCode) << each.ending;
        const uint32_t messageId = parsed<AudioBroadcastResponse>(granted.payload).message_id();
        const auto starting = b->control->waitForCall(clientGandryService, 0);
        ASSERT_TRUE(starting) << each.ending;
        const auto notice = parsed<AudioBroadcastStartingRequest>(starting->payload);
        EXPECT_EQ(messageId, notice.message_id()) << each.ending;
        EXPECT_TRUE(saysFriendWhisper(notice.pinboard())) << each.ending;

        CParticipant& told = each.byPartner ? *a : *b;
        if (each.byPartner) {
            AudioBroadcastRejectRequest reject;
            reject.set_message_id(0);
            reject.mutable_broadcast_address()->CopyFrom(notice.broadcast_address());
            ASSERT_EQ(0u, call(*b, friendsService, 8, reject).responseCode);
        } else {
            AudioBroadcastTerminateRequest release;
            release.set_message_id(messageId);
            ASSERT_EQ(0u, call(*a, friendsService, 7, release).responseCode);
        }
        const auto ended = told.control->waitForCall(clientGandryService, 1);
        ASSERT_TRUE(ended) << each.ending;
        const auto terminated = parsed<AudioBroadcastTerminatedRequest>(ended->payload);
        EXPECT_EQ(messageId, terminated.message_id()) << each.ending;
        EXPECT_EQ(each.cause, terminated.cause()) << each.ending;
        EXPECT_TRUE(saysFriendWhisper(terminated.pinboard())) << each.ending;
    }
}

TEST_F(SocialTest, AShoutOutToAnOfflineFriendIsOnTheFirstPageOfItsMessageLog) {
    start("account a pw id=1\naccount b pw id=2\n");
    auto a = signIn("a");
    {
        auto b = signIn("b");
        ASSERT_TRUE(a && b);
        ASSERT_EQ(0u, friendCall(*a, 1, "b").responseCode);
        ASSERT_EQ(0u, friendCall(*b, 2, "a").responseCode);
    }
    ASSERT_EQ(16u, friendCall(*a, 9, "nobody").remoteExceptionCode);
    ASSERT_EQ(0u, friendCall(*a, 9, "b").responseCode);

    auto b = signIn("b");
    ASSERT_TRUE(b);
    const auto stats =
        parsed<GetParticipantMessageLogStatsResponse>(call(*b, messageLogService, 0, RpcVoid()).payload);
    EXPECT_EQ(2u, stats.new_messages_count()) << "the friend request and the shout-out";

    GetParticipantMessageLogRequest first;
    first.set_start_offset(0);
    first.set_max_message_count(1);
    const auto page = parsed<GetParticipantMessageLogResponse>(call(*b, messageLogService, 1, first).payload);
    ASSERT_EQ(1, page.messages_size());
    const ParticipantMessageLogEntry& shoutOut = page.messages(0);
    EXPECT_EQ(MESSAGE_LOG_TYPE_SHOUTOUT, shoutOut.type());
    EXPECT_EQ("{\"BODY\":\"MESSAGE_LOG_SHOUTOUT\",\"ARGS\":[\"a\"]}", shoutOut.body_json());
    EXPECT_FALSE(shoutOut.has_action());

    GetParticipantMessageLogRequest second;
    second.set_start_offset(1);
    second.set_max_message_count(20);
    const auto rest =
        parsed<GetParticipantMessageLogResponse>(call(*b, messageLogService, 1, second).payload);
    ASSERT_EQ(1, rest.messages_size()) << "a short page ends the log";
    EXPECT_EQ(MESSAGE_LOG_TYPE_FRIEND_REQUEST, rest.messages(0).type());

    ParticipantMessageLogDeleteRequest remove;
    remove.set_message_id(shoutOut.message_id());
    EXPECT_EQ(0u, call(*b, messageLogService, 3, remove).responseCode);
    EXPECT_EQ(GandryClientMessageLogServiceExceptionCode::NOT_FOUND,
              call(*b, messageLogService, 3, remove).remoteExceptionCode);
}

TEST_F(SocialTest, AnOfflineWhisperIsPlayedBackToItsRecipientWithTheSamePayloadsInOrder) {
    start("account a pw id=1\naccount b pw id=2\naccount c pw id=3\n");
    auto a = signIn("a");
    ASSERT_TRUE(a);

    AudioRecordingRequest request;
    request.set_type(RECORDING_OFFLINE_WHISPER);
    request.set_destination_name("b");
    const CRpcWireMessage granted = call(*a, recordingService, 0, request);
    ASSERT_EQ(0u, granted.responseCode);
    const auto recordingPort =
        static_cast<uint16_t>(parsed<AudioRecordingResponse>(granted.payload).broadcast_address().port());

    // Sent out of order, as datagrams may arrive; a stranger's packet is not recorded.
    const std::vector<std::pair<uint32_t, std::string>> sent{{2, "two"}, {1, "one"}, {3, "three"}};
    for (const auto& [sequence, payload] : sent) {
        ASSERT_TRUE(a->media.sendTo(recordingPort, CWireFormat::mediaDatagram(0, 1, sequence, payload)));
    }
    ASSERT_TRUE(a->media.sendTo(recordingPort, CWireFormat::mediaDatagram(0, 7, 4, "stranger")));
    // Each entry is looked at once, so counting them finds the fourth datagram.
    int seen = 0;
    ASSERT_TRUE(platform->transcript().waitFor(
        [&](const CTranscriptEntry& entry) {
            return entry.kind == CTranscriptEntry::CKind::Datagram && entry.localPort == recordingPort &&
                   ++seen == 4;
        },
        std::chrono::seconds(20)));

    const CRpcWireMessage ended = call(*a, recordingService, 1, TerminateAudioRecordingRequest());
    ASSERT_EQ(0u, ended.responseCode);
    const auto stored = parsed<TerminateAudioRecordingResponse>(ended.payload);
    EXPECT_EQ(60u, stored.duraiton_millis());

    auto b = signIn("b");
    auto c = signIn("c");
    ASSERT_TRUE(b && c);
    GetParticipantMessageLogRequest page;
    page.set_start_offset(0);
    page.set_max_message_count(20);
    const auto log = parsed<GetParticipantMessageLogResponse>(call(*b, messageLogService, 1, page).payload);
    ASSERT_EQ(1, log.messages_size());
    EXPECT_EQ(MESSAGE_LOG_TYPE_OFFLINE_WHISPER, log.messages(0).type());
    EXPECT_EQ(MESSAGE_LOG_ACTION_PLAYBACK_RECORDING, log.messages(0).action());
    EXPECT_EQ("[" + std::to_string(stored.recording_id()) + ",60]", log.messages(0).action_arguments_json());

    AudioRecordingPlaybackRequest playback;
    playback.set_recording_id(stored.recording_id());
    playback.set_start_offset_millis(0);
    EXPECT_EQ(GandryClientAudioRecordingServiceExceptionCode::UNAUTHORIZED,
              call(*c, recordingService, 2, playback).remoteExceptionCode);
    AudioRecordingPlaybackRequest missing = playback;
    missing.set_recording_id(stored.recording_id() + 1);
    EXPECT_EQ(GandryClientAudioRecordingServiceExceptionCode::NOT_FOUND,
              call(*b, recordingService, 2, missing).remoteExceptionCode);

    const CRpcWireMessage started = call(*b, recordingService, 2, playback);
    ASSERT_EQ(0u, started.responseCode);
    const auto stream = parsed<AudioRecordingPlaybackResponse>(started.payload);
    EXPECT_EQ(3u, stream.last_sequence_number());
    EXPECT_EQ(AUDIO_CODEC_SILK, stream.audio_codec());
    EXPECT_EQ(1u, stream.source_id());
    EXPECT_EQ(2u, stream.destination_id());
    const auto playbackPort = static_cast<uint16_t>(stream.playback_address().port());
    ASSERT_TRUE(b->media.sendTo(playbackPort, CWireFormat::joinDatagram(2)));
    for (const auto& [sequence, payload] :
         std::vector<std::pair<uint32_t, std::string>>{{1, "one"}, {2, "two"}, {3, "three"}}) {
        const auto heard = b->media.receive();
        ASSERT_TRUE(heard) << "packet " << sequence;
        EXPECT_EQ(playbackPort, heard->fromPort);
        TestPlatform::CTransportMessage message;
        TestPlatform::CMediaPacketView packet;
        ASSERT_TRUE(CWireFormat::parseTransportMessage(heard->bytes, message));
        EXPECT_EQ(CWireFormat::typeMedia, message.type);
        ASSERT_TRUE(CWireFormat::parseMediaPacket(message.payload, packet));
        EXPECT_EQ(stream.message_id(), packet.messageId);
        EXPECT_EQ(1u, packet.sourceId);
        EXPECT_EQ(sequence, packet.sequenceNumber);
        EXPECT_EQ(payload, packet.payload);
    }
    EXPECT_FALSE(b->media.receive(std::chrono::milliseconds(200))) << "the stranger's packet was not kept";
}

TEST_F(SocialTest, AUserSearchMatchesItsScopeAndMarksATruncatedList) {
    start("account alice pw email=alice@example.com\naccount alicia pw\naccount bob pw email=bob@alice.org\n"
          "account carol pw email=carol@example.com\n",
          2);
    auto searcher = registerParticipant(*platform, guestRequest());
    ASSERT_TRUE(searcher);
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
        {"example", USER_SEARCH_SCOPE_USERNAME, 0, {}, false},
        {"", USER_SEARCH_SCOPE_ALL, 0, {}, false},
    };
    for (const CCase& each : cases) {
        UserSearchRequest request;
        request.set_query(each.query);
        request.set_scope(each.scope);
        request.set_results_limit(each.limit);
        const CRpcWireMessage answer = call(*searcher, globalsService, 0, request);
        ASSERT_EQ(0u, answer.responseCode) << each.query;
        const auto response = parsed<UserSearchResponse>(answer.payload);
        std::vector<std::string> names;
        for (const UserSearchMatchEntry& match : response.match()) {
            names.push_back(match.username());
        }
        EXPECT_EQ(each.names, names) << each.query << " in scope " << each.scope;
        EXPECT_EQ(each.truncated, response.results_truncated()) << each.query << " in scope " << each.scope;
    }
}

} // namespace
