#include "Rpc/CRemoteRpcRequestEnvelope.h"

#include "Rpc/CRpcException.h"
#include "RpcRequestMessage.pb.h"

#include <google/protobuf/message.h>

CRemoteRpcRequestEnvelope::CRemoteRpcRequestEnvelope() = default;

CRemoteRpcRequestEnvelope::~CRemoteRpcRequestEnvelope() = default;

void CRemoteRpcRequestEnvelope::readFromMessage(const RpcRequestMessage& message) {
    // The wire carries the index unsigned; 4294967295 reads back as -1.
    setMethodSignature(static_cast<int>(message.method_signature()));
    payloadBytes = message.request_message();
}

void CRemoteRpcRequestEnvelope::writeToMessage(RpcRequestMessage& message) const {
    message.set_method_signature(static_cast<uint32_t>(getMethodSignature()));
    message.set_request_message(payloadBytes);
}

void CRemoteRpcRequestEnvelope::parsePayload(google::protobuf::Message& message) const {
    // The payload comes from the peer: every required field must be there.
    if (!message.ParsePartialFromArray(payloadBytes.data(), static_cast<int>(payloadBytes.size())) ||
        !message.IsInitialized())
        throw CRpcException("Unable to parse request payload");
}

void CRemoteRpcRequestEnvelope::serializePayload(const google::protobuf::Message& message) {
    std::string bytes;
    if (!message.SerializeToString(&bytes))
        throw CRpcException("Unable to serialize request payload");
    payloadBytes.swap(bytes);
}
