#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The unit that travels on every connection: inside the stream frames of the control and
// broadcast connections and, one per datagram, over UDP. A short big-endian header
// (version, message type, flags and, for the reliable types, a sequence number) followed
// by the payload, held as one contiguous block so that it goes onto the wire, and comes
// off it, in one piece.
class CMessage {
public:
    static constexpr int VERSION = 1;
    // Message types.
    static constexpr int TYPE_RPC = 2;
    static constexpr int TYPE_ACK = 3;
    static constexpr int TYPE_MEDIA = 4;
    // Flag bits.
    static constexpr int FLAG_CONFIRMATION_REQUESTED = 0x02;
    static constexpr int FLAG_RPC = 0x04;
    // Bytes every message starts with: version, type and flags.
    static constexpr int MINIMUM_SIZE = 3;
    // Header length of the types that carry a sequence number.
    static constexpr int SEQUENCED_HEADER_LENGTH = 7;
    // Bytes kept free in front of a message made to be sent, so that a stream transport can put
    // its frame header there and write header and message as one piece, without copying it.
    static constexpr int FRONT_ROOM = 5;

    // A new version-1 message with FRONT_ROOM free bytes in front of it; the payload bytes are
    // the creator's to write.
    CMessage(int messageType, int payloadLength);
    // Copy of a received message. Throws CMessageException when the bytes are shorter than
    // the header they announce.
    CMessage(const void* bytes, int size);
    // A received message that takes the bytes over instead of copying them; throws as above,
    // and then the bytes stay the caller's.
    explicit CMessage(std::vector<uint8_t>&& received);
    CMessage(const CMessage& other) = default;
    CMessage& operator=(const CMessage& other) = default;
    virtual ~CMessage();

    // A new message the caller owns, copied from received bytes; CMessageException
    // "Message too short: <size>/<needed>" when the bytes cannot hold the header.
    static CMessage* parse(const void* bytes, int size);
    // The same for bytes the message takes over (a frame body read for it).
    static CMessage* parse(std::vector<uint8_t>&& received);

    int getVersion() const { return bytes[front]; }
    int getMessageType() const { return bytes[front + 1]; }
    int getFlags() const { return bytes[front + 2]; }
    void setFlags(int bits);
    // True when any of the given bits is set.
    bool hasFlag(int bits) const;

    // Only the reliable types (2 and 3) have a sequence number.
    uint32_t getSequenceNumber() const;
    void setSequenceNumber(uint32_t value);

    // 3 for a version-1 media message, 7 for any other version-1 message, 0 for a message
    // of another version (which then counts as payload as a whole).
    int getHeaderLength() const;

    void setPayloadSize(int size);
    void setPayload(const void* data, int size);
    uint8_t* getPayload() { return getBytes() + getHeaderLength(); }
    const uint8_t* getPayload() const { return getBytes() + getHeaderLength(); }
    int getPayloadSize() const { return payloadSize; }
    int getSize() const { return static_cast<int>(bytes.size() - front); }
    uint8_t* getBytes() { return bytes.data() + front; }
    const uint8_t* getBytes() const { return bytes.data() + front; }
    // The free bytes right in front of getBytes(): FRONT_ROOM for a message made to be sent, 0
    // for one made from received or copied bytes. A transport may write there.
    int getFrontRoom() const { return static_cast<int>(front); }

    virtual std::string toString() const;

private:
    static int headerLengthOf(const uint8_t* bytes);
    // CMessageException "Message too short: <size>/<needed>" when the bytes cannot hold the
    // header they announce.
    static void checkHeader(const void* bytes, int size);
    static bool isReliableType(int messageType);
    void requireSequenceField() const;

    uint8_t* header() { return bytes.data() + front; }
    const uint8_t* header() const { return bytes.data() + front; }

    // The room in front, then the message.
    std::vector<uint8_t> bytes;
    size_t front = 0;
    int payloadSize;
};
