#include "ThreadServices/CMediaMessage.h"

#include "ThreadServices/CMediaPacket.h"

#include <cstring>

CMediaMessage::CMediaMessage(const CMediaPacket& packet)
    : CMessage(TYPE_MEDIA, packet.getSize()), mediaPacketSize(packet.getSize()) {
    std::memcpy(getPayload(), packet.getBytes(), static_cast<size_t>(packet.getSize()));
}

CMediaMessage::CMediaMessage(const CMessage& received)
    : CMessage(received), mediaPacketSize(received.getPayloadSize()) {}

int CMediaMessage::getMediaPacketSize() const {
    return mediaPacketSize;
}

CMediaPacket* CMediaMessage::getMediaPacket() const {
    return CMediaPacket::parse(getPayload(), static_cast<unsigned>(mediaPacketSize));
}
