#include "ThreadServices/CMessagePacketMessage.h"

#include "ThreadServices/CMessage.h"

CMessagePacketMessage::CMessagePacketMessage(int direction, CMessage* message,
                                             const CConnectionId& connectionId)
    : CPacketMessage(direction), message(message), confirmationRequested(false), connectionId(connectionId) {
    setPacketBuffer(message->getBytes(), message->getSize());
    setRemoteAddress(connectionId.getRemoteAddress());
}

CMessagePacketMessage::~CMessagePacketMessage() = default;
