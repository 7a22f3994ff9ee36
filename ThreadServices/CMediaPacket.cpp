#include "ThreadServices/CMediaPacket.h"

#include "QXThreads/CArgumentException.h"

#include <cstring>

namespace {
const int MESSAGE_ID_OFFSET = 2;
const int SOURCE_ID_OFFSET = 6;
const int SEQUENCE_NUMBER_OFFSET = 10;
} // namespace

CMediaPacket::CMediaPacket(int payloadSize) {
    // The header states the size in 16 bits: a larger packet could not be told apart from
    // a smaller one on the wire.
    if (payloadSize < 0 || payloadSize > MAXIMUM_PAYLOAD_SIZE) {
        throw QX_Common::CArgumentException("Invalid MediaPacket payload size", std::to_string(payloadSize));
    }
    size_t size = static_cast<size_t>(payloadSize) + HEADER_SIZE;
    bytes.reset(new uint8_t[size]());
    bytes[0] = static_cast<uint8_t>(payloadSize >> 8);
    bytes[1] = static_cast<uint8_t>(payloadSize);
}

CMediaPacket::CMediaPacket(const CMediaPacket& other) {
    size_t size = static_cast<size_t>(other.getSize());
    bytes.reset(new uint8_t[size]);
    std::memcpy(bytes.get(), other.bytes.get(), size);
}

CMediaPacket::~CMediaPacket() = default;

CMediaPacket* CMediaPacket::parse(const void* data, unsigned length) {
    if (length < HEADER_SIZE) {
        throw QX_Common::CArgumentException("Could not parse MediaPacket: size too short " +
                                                std::to_string(length) + "/" + std::to_string(HEADER_SIZE),
                                            "size");
    }
    const uint8_t* first = static_cast<const uint8_t*>(data);
    unsigned expected = ((unsigned(first[0]) << 8) | first[1]) + HEADER_SIZE;
    if (length != expected) {
        throw QX_Common::CArgumentException("Could not parse MediaPacket: invalid size " +
                                                std::to_string(length) + "!=" + std::to_string(expected),
                                            "size");
    }
    CMediaPacket* packet = new CMediaPacket(static_cast<int>(expected - HEADER_SIZE));
    std::memcpy(packet->bytes.get(), first, length);
    return packet;
}

int CMediaPacket::getPayloadSize() const {
    return (int(bytes[0]) << 8) | bytes[1];
}

uint32_t CMediaPacket::readField(int offset) const {
    const uint8_t* p = bytes.get() + offset;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void CMediaPacket::writeField(int offset, uint32_t value) {
    uint8_t* p = bytes.get() + offset;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

uint32_t CMediaPacket::getMessageId() const {
    return readField(MESSAGE_ID_OFFSET);
}
void CMediaPacket::setMessageId(uint32_t value) {
    writeField(MESSAGE_ID_OFFSET, value);
}
uint32_t CMediaPacket::getSourceId() const {
    return readField(SOURCE_ID_OFFSET);
}
void CMediaPacket::setSourceId(uint32_t value) {
    writeField(SOURCE_ID_OFFSET, value);
}
uint32_t CMediaPacket::getSequenceNumber() const {
    return readField(SEQUENCE_NUMBER_OFFSET);
}
void CMediaPacket::setSequenceNumber(uint32_t value) {
    writeField(SEQUENCE_NUMBER_OFFSET, value);
}

void CMediaPacket::getPayload(void* out) const {
    // An empty payload may come with no buffer at all.
    if (getPayloadSize() > 0) {
        std::memcpy(out, bytes.get() + HEADER_SIZE, static_cast<size_t>(getPayloadSize()));
    }
}

void CMediaPacket::setPayload(const void* in) {
    if (getPayloadSize() > 0) {
        std::memcpy(bytes.get() + HEADER_SIZE, in, static_cast<size_t>(getPayloadSize()));
    }
}

std::string CMediaPacket::toString() const {
    return "MediaPacket(sourceId=" + std::to_string(getSourceId()) +
           ",messageId=" + std::to_string(getMessageId()) +
           ",sequenceNumber=" + std::to_string(getSequenceNumber()) +
           ",payloadSize=" + std::to_string(getPayloadSize()) + ")";
}
