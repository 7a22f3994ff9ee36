#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The content of a voice datagram: a 14-byte big-endian header naming the broadcast
// (message id), the speaker (source id) and the packet's place in the broadcast (sequence
// number), followed by one encoded codec frame or packet. One allocation, filled in place
// by the recorder.
class CMediaPacket {
public:
    static constexpr int HEADER_SIZE = 14;
    static constexpr int MAXIMUM_PAYLOAD_SIZE = 0xFFFF;

    // Payload size as the 16-bit header field can state it (0 to 65535); message id and
    // sequence number 0. Source id and payload are the creator's to write.
    explicit CMediaPacket(int payloadSize);
    CMediaPacket(const CMediaPacket& other);
    CMediaPacket& operator=(const CMediaPacket& other) = delete;
    ~CMediaPacket();

    // A new packet the caller owns, holding a copy of the bytes. Throws
    // QX_Common::CArgumentException when the length is not the header's payload size + 14.
    static CMediaPacket* parse(const void* bytes, unsigned length);

    int getPayloadSize() const;
    uint32_t getMessageId() const;
    void setMessageId(uint32_t value);
    uint32_t getSourceId() const;
    void setSourceId(uint32_t value);
    uint32_t getSequenceNumber() const;
    void setSequenceNumber(uint32_t value);

    // Copy the payload (payload-size bytes) out of, or into, the packet.
    void getPayload(void* out) const;
    void setPayload(const void* in);
    const uint8_t* getPayloadBytes() const { return bytes.get() + HEADER_SIZE; }

    uint8_t* getBytes() { return bytes.get(); }
    const uint8_t* getBytes() const { return bytes.get(); }
    int getSize() const { return getPayloadSize() + HEADER_SIZE; }

    std::string toString() const;

private:
    uint32_t readField(int offset) const;
    void writeField(int offset, uint32_t value);

    std::unique_ptr<uint8_t[]> bytes;
};
