#pragma once

#include "tests/tools/testplatform/CRawPlatformClient.h"
#include "tests/tools/testplatform/CUdpTestPeer.h"
#include "tools/testplatform/CTestPlatform.h"

#include "RegisterRequest.pb.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioBroadcastPinboard;

namespace TestPlatformTests {

inline const std::string controlService = "GandryClientService";
inline const std::string channelService = "ClientServerService";
inline const std::string broadcastService = "BroadcastClientService";
inline const std::string clientBroadcastService = "ClientBroadcastService";
inline const std::string clientGandryService = "ClientGandryService";

// A started platform with the accounts of the account file (its text) over the other options.
std::unique_ptr<TestPlatform::CTestPlatform>
startedPlatform(const std::string& accountFile,
                TestPlatform::CPlatformOptions options = TestPlatform::CPlatformOptions());

RegisterRequest guestRequest();
RegisterRequest accountRequest(const std::string& username, const std::string& password);
RegisterRequest facebookRequest(const std::string& token);

template <class TMessage> TMessage parsed(const std::string& bytes) {
    TMessage message;
    message.ParseFromString(bytes);
    return message;
}

// One participant as a client would be: its control connection, its connection to the broadcast
// server of its frequency and its media socket.
struct CParticipant {
    std::unique_ptr<CRawPlatformClient> control;
    std::unique_ptr<CRawPlatformClient> broadcast;
    CUdpTestPeer media;
    uint32_t gandryId = 0;
    uint32_t frequency = 0;
};

// Whether a whisper notice's pin board marks it as a friend whisper (no channel whisper).
bool saysFriendWhisper(const AudioBroadcastPinboard& pinboard);

// Sends the participant's join datagram to the media port and waits until the platform has it.
void joinMedia(TestPlatform::CTestPlatform& platform, CParticipant& participant, uint16_t mediaPort);

// Registers on the control server; null (with a test failure) when that does not work.
std::unique_ptr<CParticipant> registerParticipant(TestPlatform::CTestPlatform& platform,
                                                  const RegisterRequest& request);
// Registers, tunes at the control server and then at the broadcast server it names.
std::unique_ptr<CParticipant> tunedParticipant(TestPlatform::CTestPlatform& platform,
                                               const RegisterRequest& request, uint32_t frequency);

// The RMS of the 16-bit PCM that the decoder of the codec (AudioCodec number: 16 SILK at
// 16000 Hz, else iLBC in 30 ms frames) makes of the payloads, one frame each.
double decodedLoudness(int codec, const std::vector<std::string>& payloads);

} // namespace TestPlatformTests
