#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "AudioBroadcastPinboard_Channels.pb.h"
#include "BroadcastServerTuneRequest.pb.h"
#include "RegisterAuthentication_Facebook.pb.h"
#include "RegisterResponse.pb.h"
#include "TuneRequest.pb.h"
#include "TuneResponse.pb.h"

#include "QXAudio/CAudioDecoder.h"
#include "QXAudio/SILK/CSILKCodec.h"
#include "QXAudio/iLBC/CIPhoneIlbcCodec.h"
#include "QXThreads/CDataBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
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

namespace {

// Feeds the payloads to a decoder, one frame each.
class CFrameFeed : public CAudioDecoder::CInputProvider {
public:
    explicit CFrameFeed(const std::vector<std::string>& payloads) : m_payloads(payloads) {}
    int audioDecoderProvideInput(CDataBuffer& frame) override {
        if (m_next >= m_payloads.size()) {
            return 0;
        }
        const std::string& payload = m_payloads[m_next++];
        frame.copyData(payload.data(), static_cast<uint32_t>(payload.size()));
        return 1;
    }

private:
    const std::vector<std::string>& m_payloads;
    std::size_t m_next = 0;
};

} // namespace

double decodedLoudness(int codec, const std::vector<std::string>& payloads) {
    std::unique_ptr<CAudioDecoder> decoder;
    int frameSamples = 0;
    if (codec == 16) {
        CSILKCodec silk;
        silk.setSampleRate(16000);
        decoder.reset(silk.createDecoder());
        frameSamples = silk.getSamplesPerFrame();
    } else {
        CIPhoneIlbcCodec ilbc;
        ilbc.setMode(1);
        decoder.reset(ilbc.createDecoder());
        frameSamples = ilbc.getSamplesPerFrame();
    }
    decoder->reset();
    CFrameFeed feed(payloads);
    const uint32_t wanted = static_cast<uint32_t>(payloads.size() * frameSamples * 2);
    CDataBuffer pcm(wanted);
    const int bytes = decoder->pullDecode(pcm, &feed);
    // Every frame decodes (the decoder may hold back a little of the last one).
    EXPECT_GT(static_cast<uint32_t>(bytes), wanted * 9 / 10);
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.getData());
    double sum = 0;
    for (int index = 0; index < bytes / 2; ++index) {
        sum += static_cast<double>(samples[index]) * samples[index];
    }
    return bytes > 0 ? std::sqrt(sum / (bytes / 2)) : 0;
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
