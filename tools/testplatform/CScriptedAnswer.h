#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace TestPlatform {

// A test's instruction for how the platform answers calls of one service method: handled as
// usual but answered late, answered with a failure code instead of being handled, or never
// answered. Rules are tried in the order they were given; a rule is used up after `times` calls.
struct CScriptedAnswer {
    enum class CAction {
        Handle,          // handle the call as usual (useful with a delay)
        Fail,            // response code 1, nothing handled
        RemoteException, // response code 2 with remoteExceptionCode and the pin board, nothing handled
        ServerException, // response code 3, nothing handled
        NeverAnswer      // nothing handled, nothing sent
    };

    std::string service;
    // -1: every method of the service.
    int method = -1;
    // -1: calls on any connection.
    int connectionId = -1;
    CAction action = CAction::Handle;
    uint32_t remoteExceptionCode = 0;
    // An encoded RpcRemoteExceptionPinBoard sent with a remote exception, when hasPinBoard.
    bool hasPinBoard = false;
    std::string pinBoard;
    // How long the answer is held back after the call arrived.
    std::chrono::milliseconds delay{0};
    // -1: every matching call.
    int times = 1;
};

} // namespace TestPlatform
