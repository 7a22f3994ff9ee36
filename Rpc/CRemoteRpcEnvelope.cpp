/*
 * Converts a CRemoteRpcEnvelope to and from the RpcMessage wire message. The envelope's type,
 * service signature and request id go into the outer message, and the payload object, chosen by
 * type, writes or reads its own sub-message. Encoding checks that the payload and the type agree
 * before serializing into a buffer sized exactly to the message. Decoding fills the header fields
 * first and replaces the payload only once the matching part has been read.
 */
#include "Rpc/CRemoteRpcEnvelope.h"

#include "QXThreads/CDataBuffer.h"
#include "Rpc/CRemoteRpcRequestEnvelope.h"
#include "Rpc/CRemoteRpcResponseEnvelope.h"
#include "Rpc/CRpcException.h"
#include "RpcMessage.pb.h"

namespace {

CRpcException invalidType(int type) {
    return CRpcException("Invalid RPC message type " + std::to_string(type));
}

} // namespace

CRemoteRpcEnvelope::CRemoteRpcEnvelope() = default;

CRemoteRpcEnvelope::CRemoteRpcEnvelope(int type, const std::string& serviceSignature)
    : CRpcEnvelope(type, serviceSignature) {
    if (type == TYPE_REQUEST)
        payload = std::make_unique<CRemoteRpcRequestEnvelope>();
    else if (type == TYPE_RESPONSE)
        payload = std::make_unique<CRemoteRpcResponseEnvelope>();
}

CRemoteRpcEnvelope::~CRemoteRpcEnvelope() = default;

void CRemoteRpcEnvelope::encodeEnvelope(CDataBuffer& buffer) const {
    RpcMessage message;
    message.set_message_type(static_cast<uint32_t>(getType()));
    message.set_service_signature(getServiceSignature());
    message.set_request_id(getRequestId());
    // The payload must be the part its type calls for (the type can be set after construction).
    const auto* request = dynamic_cast<const CRemoteRpcRequestEnvelope*>(payload.get());
    const auto* response = dynamic_cast<const CRemoteRpcResponseEnvelope*>(payload.get());
    // A type other than request or response, or a payload whose class doesn't match the type (for
    // example type 2 set on an envelope built as type 1), ends in the same exception.
    if (getType() == TYPE_REQUEST && request != nullptr)
        request->writeToMessage(*message.mutable_request());
    else if (getType() == TYPE_RESPONSE && response != nullptr)
        response->writeToMessage(*message.mutable_response());
    else
        throw invalidType(getType());

    // One owned block of exactly the encoded size; the buffer's limit is checked first.
    const size_t size = message.ByteSizeLong();
    // A size above the limit is passed on as maximumSize + 1 rather than cast, so a size such as
    // 2^32 + 5 cannot narrow to 5 and slip under the limit.
    buffer.allocate(size > CDataBuffer::maximumSize ? CDataBuffer::maximumSize + 1
                                                    : static_cast<uint32_t>(size));
    if (!message.SerializeToArray(buffer.getData(), static_cast<int>(size)))
        throw CRpcException("Unable to serialize remote RPC envelope");
}

void CRemoteRpcEnvelope::decodeEnvelope(const CDataBuffer& buffer) {
    RpcMessage message;
    if (!message.ParsePartialFromArray(buffer.getData(), static_cast<int>(buffer.getSize())))
        throw CRpcException("Unable to parse remote RPC payload");
    setType(static_cast<int>(message.message_type()));
    setServiceSignature(message.service_signature());
    setRequestId(message.request_id());
    // The new payload is assigned only after readFromMessage returns, so a throw there keeps the
    // previous payload while type, signature and request id already hold the decoded values.
    if (getType() == TYPE_RESPONSE) {
        auto response = std::make_unique<CRemoteRpcResponseEnvelope>();
        response->readFromMessage(message.response());
        payload = std::move(response);
    } else if (getType() == TYPE_REQUEST) {
        auto request = std::make_unique<CRemoteRpcRequestEnvelope>();
        request->readFromMessage(message.request());
        payload = std::move(request);
    } else {
        throw invalidType(getType());
    }
}

std::string CRemoteRpcEnvelope::toString() const {
    std::string text = CRpcEnvelope::toString();
    if (payload != nullptr) {
        // Two appends: g++ 12 misreports " " + string as an overlapping copy (-Wrestrict).
        text += ' ';
        text += payload->toString();
    }
    return text;
}
