/*
 * Maps a request payload onto RpcRequestMessage. The method index travels as an unsigned field,
 * and the request's serialized bytes are kept as an opaque string that is parsed into a typed
 * message only when parsePayload is called.
 */
#include "Rpc/CRemoteRpcRequestEnvelope.h"

#include "RpcRequestMessage.pb.h"

CRemoteRpcRequestEnvelope::CRemoteRpcRequestEnvelope() = default;

CRemoteRpcRequestEnvelope::~CRemoteRpcRequestEnvelope() = default;

void CRemoteRpcRequestEnvelope::readFromMessage(const RpcRequestMessage& message) {
    // The wire carries the index unsigned; 4294967295 reads back as -1.
    setMethodSignature(static_cast<int>(message.method_signature()));
    payloadBytes = message.request_message();
}

void CRemoteRpcRequestEnvelope::writeToMessage(RpcRequestMessage& message) const {
    // The reverse of the read cast: -1 goes out as 4294967295.
    message.set_method_signature(static_cast<uint32_t>(getMethodSignature()));
    message.set_request_message(payloadBytes);
}

void CRemoteRpcRequestEnvelope::parsePayload(google::protobuf::Message& message) const {
    parseBytes(payloadBytes, message, "Unable to parse request payload");
}

void CRemoteRpcRequestEnvelope::serializePayload(const google::protobuf::Message& message) {
    serializeBytes(message, payloadBytes, "Unable to serialize request payload");
}
