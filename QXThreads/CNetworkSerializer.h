#pragma once

#include <cstdint>

// Big-endian cursor over a byte block. A growable serializer owns its block and enlarges it
// as writes need room, always leaving 10240 bytes of slack after a growth; a fixed one works
// in place on a block that stays its caller's. Refused reads and writes throw
// CBufferOverflowException and leave the cursor where it was.
class CNetworkSerializer {
public:
    // Growable, over a block of its own with room for initialCapacity bytes.
    explicit CNetworkSerializer(int32_t initialCapacity = 0);
    // Fixed, over the caller's block of capacity bytes; the caller keeps the block alive.
    CNetworkSerializer(void* block, int32_t capacity);
    ~CNetworkSerializer();

    CNetworkSerializer(const CNetworkSerializer&) = delete;
    CNetworkSerializer& operator=(const CNetworkSerializer&) = delete;

    void writeUInt32(uint32_t value);
    uint32_t readUInt32();
    void writeBytes(const void* bytes, int32_t count);
    void readBytes(void* destination, int32_t count);

    // Makes room for count more bytes at the cursor, growing a growable block.
    void ensureWritable(int32_t count);
    // Throws unless count more bytes can be read at the cursor.
    void checkReadable(int32_t count) const;

    const uint8_t* getBuffer() const { return buffer; }
    int32_t getCapacity() const { return capacity; }
    int32_t getPosition() const { return position; }

private:
    uint8_t* buffer;
    int32_t capacity;
    bool growable;
    int32_t position = 0;
    bool ownsBuffer;
};
