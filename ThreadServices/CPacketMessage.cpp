#include "ThreadServices/CPacketMessage.h"

#include "QXThreads/CArgumentException.h"

CPacketMessage::CPacketMessage(int direction) : CServiceMessage(TYPE_PACKET), direction(direction) {}

CPacketMessage::~CPacketMessage() = default;

void CPacketMessage::setPacketBuffer(const void* data, int length) {
    if (length < 0) {
        throw QX_Common::CArgumentException("Invalid packet length", std::to_string(length));
    }
    if (length == 0) {
        packetBuffer.clear();
        return;
    }
    packetBuffer.copyData(data, static_cast<uint32_t>(length));
}

void CPacketMessage::setPacketBufferOnce(const void* data, int length) const {
    if (length > 0) {
        packetBuffer.copyData(data, static_cast<uint32_t>(length));
    }
}

std::string CPacketMessage::toString() const {
    return "CPacketMessage(" + CServiceMessage::toString() + ",remoteAddress=" + remoteAddress.toString() +
           ",packetBuffer=" + getPacketBuffer().toString() + ")";
}
