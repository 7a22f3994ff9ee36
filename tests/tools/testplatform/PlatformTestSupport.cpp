#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "BroadcastServerTuneRequest.pb.h"
#include "RegisterAuthentication_Facebook.pb.h"
#include "RegisterResponse.pb.h"
#include "TuneRequest.pb.h"
#include "TuneResponse.pb.h"

#include <gtest/gtest.h>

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
