// Feeds arbitrary bytes to the parsers of received transport messages and media packets, the
// way the stream service and the broadcast receiver meet them, and touches every accessor
// a receiver uses.
#include "QXThreads/CException.h"
#include "ThreadServices/CMediaMessage.h"
#include "ThreadServices/CMediaPacket.h"
#include "ThreadServices/CMessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void exerciseMessage(const uint8_t* data, size_t size) {
    std::unique_ptr<CMessage> message;
    try {
        message.reset(CMessage::parse(data, static_cast<int>(size)));
    } catch (const QX_Common::CException&) {
        return;
    }
    message->toString();
    message->hasFlag(0x06);
    try {
        message->getSequenceNumber();
    } catch (const QX_Common::CException&) {
    }
    // What a receiver reads of the payload must lie inside the message.
    volatile uint8_t sink = 0;
    const uint8_t* payload = message->getPayload();
    for (int index = 0; index < message->getPayloadSize(); ++index) {
        sink = sink ^ payload[index];
    }
    CMediaMessage media(*message);
    try {
        std::unique_ptr<CMediaPacket> packet(media.getMediaPacket());
        packet->toString();
        std::vector<uint8_t> out(static_cast<size_t>(packet->getPayloadSize()));
        packet->getPayload(out.data());
    } catch (const QX_Common::CException&) {
    }
}

void exercisePacket(const uint8_t* data, size_t size) {
    try {
        std::unique_ptr<CMediaPacket> packet(CMediaPacket::parse(data, static_cast<unsigned>(size)));
        packet->toString();
        std::vector<uint8_t> out(static_cast<size_t>(packet->getPayloadSize()));
        packet->getPayload(out.data());
    } catch (const QX_Common::CException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Parsing works on a copy of exactly the given bytes, so that a read past them is caught.
    std::vector<uint8_t> bytes(data, data + size);
    exerciseMessage(bytes.data(), bytes.size());
    exercisePacket(bytes.data(), bytes.size());
    return 0;
}
