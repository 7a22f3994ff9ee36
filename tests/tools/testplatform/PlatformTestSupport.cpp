#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "AudioBroadcastPinboard_Channels.pb.h"
#include "BroadcastServerTuneRequest.pb.h"
#include "RegisterAuthentication_Facebook.pb.h"
#include "RegisterResponse.pb.h"
#include "TuneRequest.pb.h"
#include "TuneResponse.pb.h"

#include <gtest/gtest.h>
#include <sstream>

namespace TestPlatformTests {

namespace {

RegisterRequest baseRequest() {
    RegisterRequest request;
    request.set_client_version(11);
    request.set_bundle_id("com.example.zelk");
    RegisterAuthorization* authorization = request.mutable_authorization();
    authorization->set_udid("");
    authorization->set_udid2("6F1C2B0A-0000-4000-8000-000000000001");
    authorization->set_timezone("CET");
    authorization->set_locale("en_GB");
    authorization->set_language("en");
    authorization->set_offset_from_gmt(3600);
    return request;
}

} // namespace

std::unique_ptr<TestPlatform::CTestPlatform> startedPlatform(const std::string& accountFile,
                                                             TestPlatform::CPlatformOptions options) {
    std::istringstream accounts(accountFile);
    options.accounts = TestPlatform::CAccountBook::parse(accounts);
    auto platform = std::make_unique<TestPlatform::CTestPlatform>(options);
    platform->start();
    return platform;
}

RegisterRequest guestRequest() {
    RegisterRequest request = baseRequest();
    request.mutable_authentication()->set_anonymous(true);
    return request;
}

RegisterRequest accountRequest(const std::string& username, const std::string& password) {
    RegisterRequest request = baseRequest();
    request.mutable_authentication()->set_anonymous(false);
    request.mutable_authentication()->set_username(username);
    request.mutable_authentication()->set_password(password);
    return request;
}

RegisterRequest facebookRequest(const std::string& token) {
    RegisterRequest request = baseRequest();
    request.mutable_authentication()->set_anonymous(false);
    request.mutable_authentication()
        ->MutableExtension(register_authentication_facebook)
        ->set_access_token(token);
    return request;
}

bool saysFriendWhisper(const AudioBroadcastPinboard& pinboard) {
    return pinboard.HasExtension(audio_broadcast_pinboard_channels) &&
           !pinboard.GetExtension(audio_broadcast_pinboard_channels).channel_whisper();
}

void joinMedia(TestPlatform::CTestPlatform& platform, CParticipant& participant, uint16_t mediaPort) {
    ASSERT_TRUE(
        participant.media.sendTo(mediaPort, TestPlatform::CWireFormat::joinDatagram(participant.gandryId)));
    const uint16_t from = participant.media.port();
    ASSERT_TRUE(platform.transcript().waitFor(
        [&](const TestPlatform::CTranscriptEntry& entry) {
            return entry.kind == TestPlatform::CTranscriptEntry::CKind::Datagram && entry.peerPort == from &&
                   entry.localPort == mediaPort;
        },
        std::chrono::seconds(20)));
}

std::unique_ptr<CParticipant> registerParticipant(TestPlatform::CTestPlatform& platform,
                                                  const RegisterRequest& request) {
    auto participant = std::make_unique<CParticipant>();
    participant->control = std::make_unique<CRawPlatformClient>(platform.caFile(), platform.controlPort());
    if (!participant->control->isConnected()) {
        ADD_FAILURE() << "control connection: " << participant->control->error();
        return nullptr;
    }
    const auto answer = participant->control->call(controlService, 0, request);
    if (!answer || answer->responseCode != 0) {
        ADD_FAILURE() << "registration refused";
        return nullptr;
    }
    participant->gandryId = parsed<RegisterResponse>(answer->payload).gandry_id();
    return participant;
}

std::unique_ptr<CParticipant> tunedParticipant(TestPlatform::CTestPlatform& platform,
                                               const RegisterRequest& request, uint32_t frequency) {
    std::unique_ptr<CParticipant> participant = registerParticipant(platform, request);
    if (participant == nullptr) {
        return nullptr;
    }
    TuneRequest tune;
    tune.set_frequency(frequency);
    const auto tuned = participant->control->call(channelService, 0, tune);
    if (!tuned || tuned->responseCode != 0) {
        ADD_FAILURE() << "tune refused";
        return nullptr;
    }
    const TuneResponse response = parsed<TuneResponse>(tuned->payload);
    participant->frequency = response.frequency();
    participant->broadcast = std::make_unique<CRawPlatformClient>(
        platform.caFile(), static_cast<uint16_t>(response.broadcast_server_address().port()));
    BroadcastServerTuneRequest join;
    join.set_node_id(response.frequency());
    join.set_gandry_id(participant->gandryId);
    const auto joined = participant->broadcast->call(broadcastService, 1, join);
    if (!joined || joined->responseCode != 0) {
        ADD_FAILURE() << "broadcast tune refused";
        return nullptr;
    }
    return participant;
}

} // namespace TestPlatformTests
