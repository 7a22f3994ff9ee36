#pragma once

// The wire pieces the baselines of the RPC benchmarks build by hand: a frame around a body, the
// transport message that carries an RPC envelope, and the registration every round trip makes.

#include "RegisterRequest.pb.h"
#include "RpcMessage.pb.h"

#include <cstdint>
#include <string>

namespace BenchWire {

inline std::string frameOf(const std::string& body) {
    std::string frame =
        body.size() < 65536
            ? std::string{'f', static_cast<char>(body.size() >> 8), static_cast<char>(body.size())}
            : std::string{'g', static_cast<char>(body.size() >> 24), static_cast<char>(body.size() >> 16),
                          static_cast<char>(body.size() >> 8), static_cast<char>(body.size())};
    return frame + body;
}

// A reliable RPC transport message (version 1, type 2, flags 4) numbered sequence.
inline std::string rpcTransportMessage(uint32_t sequence, const std::string& payload) {
    std::string body{1, 2, 4};
    for (int shift = 24; shift >= 0; shift -= 8) {
        body.push_back(static_cast<char>(sequence >> shift));
    }
    return body + payload;
}

// An anonymous registration whose bundle id is size bytes long.
inline RegisterRequest registration(int size) {
    RegisterRequest request;
    request.set_client_version(11);
    request.set_bundle_id(std::string(static_cast<size_t>(size), 'z'));
    request.mutable_authentication()->set_anonymous(true);
    request.mutable_authorization()->set_udid("");
    request.mutable_authorization()->set_udid2("vendor");
    return request;
}

// The framed call of clientRegister (GandryClientService method 0) as request requestId.
inline std::string registerCall(uint32_t requestId, const RegisterRequest& request) {
    RpcMessage call;
    call.set_message_type(1);
    call.set_service_signature("GandryClientService");
    call.set_request_id(requestId);
    call.mutable_request()->set_method_signature(0);
    call.mutable_request()->set_request_message(request.SerializeAsString());
    return frameOf(rpcTransportMessage(requestId, call.SerializeAsString()));
}

} // namespace BenchWire
