#pragma once

#include "tools/testplatform/CGandryServers.h"

#include "RpcRemoteExceptionPinBoard.pb.h"
#include "RpcVoid.pb.h"

#include <cstdint>
#include <string>

// The answers every server of the platform gives, in one place so that the control server
// and the services added beside it encode them alike.
namespace TestPlatform {

// Request payloads are read like the client's framework reads them: every required field,
// in nested messages too, must be there.
template <class TMessage> bool parsePayload(const std::string& bytes, TMessage& message) {
    return message.ParsePartialFromString(bytes) && message.IsInitialized();
}

template <class TMessage> CRpcAnswer answer(const TMessage& message) {
    CRpcAnswer result;
    result.payload = message.SerializeAsString();
    return result;
}

inline CRpcAnswer voidAnswer() {
    return answer(RpcVoid());
}

inline CRpcAnswer remote(uint32_t code, const RpcRemoteExceptionPinBoard* pinBoard = nullptr) {
    CRpcAnswer result;
    result.responseCode = 2;
    result.remoteExceptionCode = code;
    if (pinBoard != nullptr) {
        result.hasPinBoard = true;
        result.pinBoard = pinBoard->SerializePartialAsString();
    }
    return result;
}

inline CRpcAnswer serverException() {
    CRpcAnswer result;
    result.responseCode = 3;
    return result;
}

} // namespace TestPlatform
