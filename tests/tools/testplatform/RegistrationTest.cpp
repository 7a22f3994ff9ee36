#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "FacebookRootCause.pb.h"
#include "GandryClientService.pb.h"
#include "RegisterResponse.pb.h"
#include "RegisterResponse_Channels.pb.h"
#include "RegisterResponse_FacebookExtension.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "RpcVoid.pb.h"
#include "SetActivityStateRequest.pb.h"
#include "SetAudioStateRequest.pb.h"

#include <gtest/gtest.h>

using namespace TestPlatformTests;
using TestPlatform::CTestPlatform;

namespace {

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform = startedPlatform("account alice s3cret id=42 facebook=TOKEN-A\n"
                                   "account carol pw\n"
                                   "account bob pw inactive\n"
                                   "account dave pw terms-not-agreed\n"
                                   "account erin pw facebook=TOKEN-E facebook-signin=off\n"
                                   "facebook-identity TOKEN-X\n"
                                   "banned-device BANNED-DEVICE\n");
    }

    std::optional<TestPlatform::CRpcWireMessage> registerWith(const RegisterRequest& request) {
        CRawPlatformClient client(platform->caFile(), platform->controlPort());
        EXPECT_TRUE(client.isConnected()) << client.error();
        return client.call(controlService, 0, request);
    }

    std::unique_ptr<CTestPlatform> platform;
};

TEST_F(RegistrationTest, GuestGetsAnIdAnEmptyNameAndTheChannelBounds) {
    const auto answer = registerWith(guestRequest());
    ASSERT_TRUE(answer);
    ASSERT_EQ(0u, answer->responseCode);
    RegisterResponse response;
    ASSERT_TRUE(response.ParseFromString(answer->payload));
    EXPECT_NE(0u, response.gandry_id());
    EXPECT_EQ("", response.username());
    ASSERT_TRUE(response.HasExtension(register_response_channels));
    const RegisterResponse_ChannelsExtension& channels = response.GetExtension(register_response_channels);
    EXPECT_EQ(1u, channels.minimum_frequency());
    EXPECT_EQ(999u, channels.maximum_frequency());
    EXPECT_EQ(100u, channels.default_frequency());
    EXPECT_EQ(AUDIO_CODEC_SILK, channels.whisper_audio_codec());
    EXPECT_FALSE(response.HasExtension(register_response_facebook));
}

TEST_F(RegistrationTest, AccountsAndLinkedFacebookTokensSignInAsTheAccount) {
    struct CCase {
        const char* what;
        RegisterRequest request;
        uint32_t gandryId;
        const char* username;
        bool facebookLinked;
    };
    const CCase cases[] = {
        {"password", accountRequest("alice", "s3cret"), 42, "alice", true},
        {"Facebook", facebookRequest("TOKEN-A"), 42, "alice", true},
        {"unlinked account", accountRequest("carol", "pw"), 1000, "carol", false},
    };
    for (const CCase& each : cases) {
        const auto answer = registerWith(each.request);
        ASSERT_TRUE(answer) << each.what;
        ASSERT_EQ(0u, answer->responseCode) << each.what;
        RegisterResponse response;
        ASSERT_TRUE(response.ParseFromString(answer->payload)) << each.what;
        EXPECT_EQ(each.gandryId, response.gandry_id()) << each.what;
        EXPECT_EQ(each.username, response.username()) << each.what;
        EXPECT_TRUE(response.HasExtension(register_response_channels)) << each.what;
        EXPECT_EQ(each.facebookLinked, response.HasExtension(register_response_facebook)) << each.what;
        if (each.facebookLinked) {
            EXPECT_TRUE(response.GetExtension(register_response_facebook).facebook_linked()) << each.what;
        }
    }
}

TEST_F(RegistrationTest, RefusalsCarryTheirCodeAndTheFacebookRootCause) {
    RegisterRequest tooOld = accountRequest("carol", "pw");
    tooOld.set_client_version(10);
    RegisterRequest banned = guestRequest();
    banned.mutable_authorization()->set_udid2("BANNED-DEVICE");
    RegisterRequest noPassword = accountRequest("carol", "pw");
    noPassword.mutable_authentication()->clear_password();
    struct CCase {
        const char* what;
        RegisterRequest request;
        uint32_t code;
        int rootCause; // 0: no pin board
    };
    const CCase cases[] = {
        {"wrong password", accountRequest("alice", "S3CRET"), GandryClientServiceExceptionCode::UNAUTHORIZED,
         0},
        {"unknown account", accountRequest("mallory", "pw"), GandryClientServiceExceptionCode::UNAUTHORIZED,
         0},
        {"no password", noPassword, GandryClientServiceExceptionCode::UNAUTHORIZED, 0},
        {"inactive", accountRequest("bob", "pw"), GandryClientServiceExceptionCode::NOT_ACTIVE, 0},
        {"terms", accountRequest("dave", "pw"), GandryClientServiceExceptionCode::NOT_AGREED_TO_TERMS, 0},
        {"client version", tooOld, GandryClientServiceExceptionCode::CLIENT_TOO_OLD, 0},
        {"device", banned, GandryClientServiceExceptionCode::DEVICE_BANNED, 0},
        {"bad token", facebookRequest("TOKEN-?"), GandryClientServiceExceptionCode::UNAUTHORIZED,
         FACEBOOK_SIGNIN_FAILED_BAD_TOKEN},
        {"identity without account", facebookRequest("TOKEN-X"),
         GandryClientServiceExceptionCode::UNAUTHORIZED, FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND},
        {"Facebook sign-in off", facebookRequest("TOKEN-E"), GandryClientServiceExceptionCode::UNAUTHORIZED,
         FACEBOOK_SIGNIN_FAILED_AUTH_METHOD_INVALID},
    };
    for (const CCase& each : cases) {
        const auto answer = registerWith(each.request);
        ASSERT_TRUE(answer) << each.what;
        EXPECT_EQ(2u, answer->responseCode) << each.what;
        EXPECT_EQ(each.code, answer->remoteExceptionCode) << each.what;
        EXPECT_EQ(each.rootCause != 0, answer->hasPinBoard) << each.what;
        if (each.rootCause != 0) {
            RpcRemoteExceptionPinBoard board;
            ASSERT_TRUE(board.ParseFromString(answer->pinBoard)) << each.what;
            ASSERT_TRUE(board.HasExtension(facebook_root_cause)) << each.what;
            EXPECT_EQ(each.rootCause, board.GetExtension(facebook_root_cause)) << each.what;
        }
    }
}

TEST_F(RegistrationTest, GuestsAreRefusedWhenTheAccountFileTurnsThemOff) {
    const auto strict = startedPlatform("guests off\n");
    CRawPlatformClient client(strict->caFile(), strict->controlPort());
    const auto answer = client.call(controlService, 0, guestRequest());
    ASSERT_TRUE(answer);
    EXPECT_EQ(2u, answer->responseCode);
    EXPECT_EQ(static_cast<uint32_t>(GandryClientServiceExceptionCode::ANONYMOUS_NOT_ALLOWED),
              answer->remoteExceptionCode);
}

TEST_F(RegistrationTest, StateCallsNeedARegistrationAndASecondRegistrationIsRefused) {
    CRawPlatformClient client(platform->caFile(), platform->controlPort());
    SetAudioStateRequest audio;
    audio.set_audio_state(AUDIO_STATE_INTERRUPTED);
    SetActivityStateRequest activity;
    activity.set_activity_state(ACTIVITY_STATE_BACKGROUND);

    const auto early = client.call(controlService, 2, audio);
    ASSERT_TRUE(early);
    EXPECT_EQ(2u, early->responseCode);
    EXPECT_EQ(static_cast<uint32_t>(GandryClientServiceExceptionCode::UNAUTHORIZED),
              early->remoteExceptionCode);

    ASSERT_EQ(0u, client.call(controlService, 0, guestRequest())->responseCode);
    EXPECT_EQ(0u, client.call(controlService, 1, activity)->responseCode);
    EXPECT_EQ(0u, client.call(controlService, 2, audio)->responseCode);
    EXPECT_EQ(0u, client.call(controlService, 3, RpcVoid())->responseCode);
    const auto again = client.call(controlService, 0, guestRequest());
    ASSERT_TRUE(again);
    EXPECT_EQ(2u, again->responseCode);
    EXPECT_EQ(static_cast<uint32_t>(GandryClientServiceExceptionCode::STATE_INVALID),
              again->remoteExceptionCode);
}

TEST_F(RegistrationTest, RequestsTheServersCannotReadAreAnsweredAsServerExceptions) {
    CRawPlatformClient client(platform->caFile(), platform->controlPort());
    RegisterRequest incomplete = guestRequest();
    incomplete.mutable_authorization()->clear_udid2();
    struct CCase {
        const char* what;
        std::string service;
        uint32_t method;
        const google::protobuf::MessageLite* request;
    };
    const RpcVoid none;
    const CCase cases[] = {
        {"missing required field", controlService, 0, &incomplete},
        {"method past the last", controlService, 4, &none},
        {"unknown service", "NoSuchService", 0, &none},
        {"broadcast service on the control server", broadcastService, 0, &none},
    };
    for (const CCase& each : cases) {
        const auto answer = client.call(each.service, each.method, *each.request);
        ASSERT_TRUE(answer) << each.what;
        EXPECT_EQ(3u, answer->responseCode) << each.what;
        EXPECT_EQ(each.method, answer->method) << each.what;
    }
}

TEST_F(RegistrationTest, ANewerRegistrationOfTheSameAccountReplacesTheOlderConnection) {
    CRawPlatformClient first(platform->caFile(), platform->controlPort());
    ASSERT_EQ(0u, first.call(controlService, 0, accountRequest("carol", "pw"))->responseCode);
    CRawPlatformClient second(platform->caFile(), platform->controlPort());
    ASSERT_EQ(0u, second.call(controlService, 0, accountRequest("carol", "pw"))->responseCode);
    EXPECT_TRUE(first.waitForEnd());
    EXPECT_EQ(platform->waitForConnection(second.localPort(), std::chrono::seconds(5)),
              platform->controlConnectionOf(1000));
}

} // namespace
