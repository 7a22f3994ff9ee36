#pragma once

#include "tests/tools/testplatform/CRawPlatformClient.h"
#include "tests/tools/testplatform/CUdpTestPeer.h"
#include "tools/testplatform/CTestPlatform.h"

#include "RegisterRequest.pb.h"

#include <cstdint>
#include <memory>
#include <string>

namespace TestPlatformTests {

inline const std::string controlService = "GandryClientService";
inline const std::string channelService = "ClientServerService";
inline const std::string broadcastService = "BroadcastClientService";
inline const std::string clientBroadcastService = "ClientBroadcastService";
inline const std::string clientGandryService = "ClientGandryService";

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

// Registers on the control server; null (with a test failure) when that does not work.
std::unique_ptr<CParticipant> registerParticipant(TestPlatform::CTestPlatform& platform,
                                                  const RegisterRequest& request);
// Registers, tunes at the control server and then at the broadcast server it names.
std::unique_ptr<CParticipant> tunedParticipant(TestPlatform::CTestPlatform& platform,
                                               const RegisterRequest& request, uint32_t frequency);

} // namespace TestPlatformTests
