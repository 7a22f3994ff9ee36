/*
 * Moves one RPC envelope into and out of a transport message's payload. Writing encodes the
 * envelope into a local buffer and passes those bytes to setPayload. Reading wraps the message's
 * own payload bytes in a borrowing buffer and decodes from them, so nothing is copied on the way
 * in.
 */
#include "Rpc/CRpcMessage.h"

#include "QXThreads/CDataBuffer.h"
#include "Rpc/CRemoteRpcEnvelope.h"

CRpcMessage::CRpcMessage() : CMessage(TYPE_RPC, 0) {
    setFlags(FLAG_RPC);
}

CRpcMessage::CRpcMessage(const CMessage& received) : CMessage(received) {}

void CRpcMessage::setEnvelope(const CRemoteRpcEnvelope& envelope) {
    CDataBuffer encoded;
    // The buffer is local and goes away when this call returns.
    envelope.encodeEnvelope(encoded);
    setPayload(encoded.getData(), static_cast<int>(encoded.getSize()));
}

void CRpcMessage::getEnvelope(CRemoteRpcEnvelope& envelope) const {
    readEnvelope(*this, envelope);
}

void CRpcMessage::readEnvelope(const CMessage& message, CRemoteRpcEnvelope& envelope) {
    // Borrowed: the bytes stay the message's and are not copied.
    const CDataBuffer payload(const_cast<uint8_t*>(message.getPayload()),
                              static_cast<uint32_t>(message.getPayloadSize()), CDataBuffer::ModeBorrow);
    // The const_cast is needed only to build the borrowing buffer, which is declared const here.
    envelope.decodeEnvelope(payload);
}
