/*
 * Maps a response payload onto RpcResponseMessage. The method index, response code and remote
 * exception code travel as unsigned fields, and the optional exception pin board is copied in and
 * out. The result's serialized bytes stay an opaque string until parsePayload is called.
 */
#include "Rpc/CRemoteRpcResponseEnvelope.h"

#include "RpcRemoteExceptionPinBoard.zelk.h"
#include "RpcResponseMessage.pb.h"

CRemoteRpcResponseEnvelope::CRemoteRpcResponseEnvelope() = default;

CRemoteRpcResponseEnvelope::~CRemoteRpcResponseEnvelope() = default;

void CRemoteRpcResponseEnvelope::readFromMessage(const RpcResponseMessage& message) {
    setMethodSignature(static_cast<int>(message.method_signature()));
    setResponseCode(static_cast<int>(message.response_code()));
    setRemoteExceptionCode(static_cast<int>(message.remote_exception()));
    // Without the field, the envelope's board is left as it was.
    if (message.has_exception_pin_board()) {
        CRpcRemoteExceptionPinBoard* pinBoard = new CRpcRemoteExceptionPinBoard();
        pinBoard->message().CopyFrom(message.exception_pin_board());
        setExceptionPinBoard(pinBoard);
        // Drops the reference that new gave, once setExceptionPinBoard has the board.
        pinBoard->refRelease();
    }
    payloadBytes = message.response_message();
}

void CRemoteRpcResponseEnvelope::writeToMessage(RpcResponseMessage& message) const {
    message.set_method_signature(static_cast<uint32_t>(getMethodSignature()));
    message.set_response_code(static_cast<uint32_t>(getResponseCode()));
    message.set_remote_exception(static_cast<uint32_t>(getRemoteExceptionCode()));
    // With no board the field stays unset, so the reader's has_exception_pin_board is false.
    if (getExceptionPinBoard() != nullptr)
        message.mutable_exception_pin_board()->CopyFrom(getExceptionPinBoard()->message());
    message.set_response_message(payloadBytes);
}

void CRemoteRpcResponseEnvelope::parsePayload(google::protobuf::Message& message) const {
    parseBytes(payloadBytes, message, "Unable to parse response payload");
}

void CRemoteRpcResponseEnvelope::serializePayload(const google::protobuf::Message& message) {
    serializeBytes(message, payloadBytes, "Unable to serialize response payload");
}
