#include "ThreadServices/CMessagePacketMessage.h"

#include "ThreadServices/CMessage.h"

CMessagePacketMessage::CMessagePacketMessage(int direction, CMessage* message,
                                             const CConnectionId& connectionId)
    : CPacketMessage(direction), message(message), confirmationRequested(false), connectionId(connectionId) {
    setRemoteAddress(connectionId.getRemoteAddress());
}

void CMessagePacketMessage::fillPacketBuffer() const {
    if (!bufferFilled && message) {
        bufferFilled = true;
        setPacketBufferOnce(message->getBytes(), message->getSize());
    }
}

CMessagePacketMessage::~CMessagePacketMessage() = default;
