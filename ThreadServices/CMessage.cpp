#include "ThreadServices/CMessage.h"

#include "QXThreads/CArgumentException.h"
#include "ThreadServices/CMessageException.h"

#include <cstring>

namespace {

std::string tooShort(int size, int needed) {
    return "Message too short: " + std::to_string(size) + "/" + std::to_string(needed);
}

} // namespace

CMessage::CMessage(int messageType, int payloadLength) {
    if (payloadLength < 0) {
        throw QX_Common::CArgumentException("Invalid payload length", std::to_string(payloadLength));
    }
    int headerLength = messageType == TYPE_MEDIA ? MINIMUM_SIZE : SEQUENCED_HEADER_LENGTH;
    front = FRONT_ROOM;
    bytes.assign(front + static_cast<size_t>(headerLength) + static_cast<size_t>(payloadLength), 0);
    header()[0] = VERSION;
    header()[1] = static_cast<uint8_t>(messageType);
    payloadSize = payloadLength;
}

CMessage::CMessage(const void* data, int size) {
    checkHeader(data, size);
    const uint8_t* first = static_cast<const uint8_t*>(data);
    bytes.assign(first, first + size);
    payloadSize = size - headerLengthOf(first);
}

CMessage::CMessage(std::vector<uint8_t>&& received) {
    const int size = static_cast<int>(received.size());
    checkHeader(received.data(), size);
    bytes = std::move(received);
    payloadSize = size - headerLengthOf(bytes.data());
}

void CMessage::checkHeader(const void* data, int size) {
    // The header length can only be read once version and type are there.
    if (data == nullptr || size < MINIMUM_SIZE) {
        throw CMessageException(tooShort(size, MINIMUM_SIZE));
    }
    int headerLength = headerLengthOf(static_cast<const uint8_t*>(data));
    if (size < headerLength) {
        throw CMessageException(tooShort(size, headerLength));
    }
}

CMessage::~CMessage() = default;

CMessage* CMessage::parse(const void* data, int size) {
    return new CMessage(data, size);
}

CMessage* CMessage::parse(std::vector<uint8_t>&& received) {
    return new CMessage(std::move(received));
}

int CMessage::headerLengthOf(const uint8_t* header) {
    if (header[0] != VERSION) {
        return 0;
    }
    return header[1] == TYPE_MEDIA ? MINIMUM_SIZE : SEQUENCED_HEADER_LENGTH;
}

int CMessage::getHeaderLength() const {
    return headerLengthOf(header());
}

bool CMessage::isReliableType(int messageType) {
    return messageType == TYPE_RPC || messageType == TYPE_ACK;
}

void CMessage::setFlags(int bits) {
    header()[2] = static_cast<uint8_t>(header()[2] | bits);
}

bool CMessage::hasFlag(int bits) const {
    return (header()[2] & bits) != 0;
}

// A message of another version has no header, yet its type byte may still name a reliable
// type: the sequence field is only read or written where its bytes exist.
void CMessage::requireSequenceField() const {
    if (getSize() < SEQUENCED_HEADER_LENGTH) {
        throw CMessageException(tooShort(getSize(), SEQUENCED_HEADER_LENGTH));
    }
}

uint32_t CMessage::getSequenceNumber() const {
    if (!isReliableType(getMessageType())) {
        throw CMessageException("Trying to obtain sequence number on non-reliable message");
    }
    requireSequenceField();
    const uint8_t* first = header();
    return (uint32_t(first[3]) << 24) | (uint32_t(first[4]) << 16) | (uint32_t(first[5]) << 8) |
           uint32_t(first[6]);
}

void CMessage::setSequenceNumber(uint32_t value) {
    if (!isReliableType(getMessageType())) {
        throw CMessageException("Trying to set sequence number on non-reliable message");
    }
    requireSequenceField();
    uint8_t* first = header();
    first[3] = static_cast<uint8_t>(value >> 24);
    first[4] = static_cast<uint8_t>(value >> 16);
    first[5] = static_cast<uint8_t>(value >> 8);
    first[6] = static_cast<uint8_t>(value);
}

void CMessage::setPayloadSize(int size) {
    if (size < 0) {
        throw QX_Common::CArgumentException("Invalid payload size", std::to_string(size));
    }
    bytes.resize(front + static_cast<size_t>(getHeaderLength()) + static_cast<size_t>(size));
    payloadSize = size;
}

void CMessage::setPayload(const void* data, int size) {
    setPayloadSize(size);
    if (size > 0) {
        std::memcpy(getPayload(), data, static_cast<size_t>(size));
    }
}

std::string CMessage::toString() const {
    std::string text = "CMessage(version=" + std::to_string(getVersion()) +
                       ",messageType=" + std::to_string(getMessageType());
    if (isReliableType(getMessageType()) && getSize() >= SEQUENCED_HEADER_LENGTH) {
        text += ",sequenceNumber=" + std::to_string(getSequenceNumber());
    }
    return text + ",payloadSize=" + std::to_string(payloadSize) + ")";
}
