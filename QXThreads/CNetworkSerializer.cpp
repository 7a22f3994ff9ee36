/*
 * Reads and writes big-endian 32-bit integers and raw bytes at a single cursor, checking room
 * before each access. Writes go through ensureWritable, which grows an owned block with realloc;
 * reads go through checkReadable. A refusal throws CBufferOverflowException with the requested and
 * remaining counts, before the cursor moves.
 */
#include "QXThreads/CNetworkSerializer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "QXThreads/CBufferOverflowException.h"

namespace {

// Extra room added on each growth, so a run of small writes causes few reallocations.
constexpr int64_t growthSlack = 10240;

std::string overflowText(const char* what, int32_t count, int32_t left) {
    return std::string("NetworkSerializer buffer overflow in ") + what + ": " + std::to_string(count) + "/" +
           std::to_string(left);
}

} // namespace

// A zero or negative capacity leaves the block null; the first write grows it, since realloc of
// null allocates.
CNetworkSerializer::CNetworkSerializer(int32_t initialCapacity)
    : buffer(nullptr), capacity(0), growable(true), ownsBuffer(true) {
    if (initialCapacity > 0) {
        buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(initialCapacity)));
        if (buffer == nullptr) {
            throw std::bad_alloc();
        }
        capacity = initialCapacity;
    }
}

// A negative capacity is clamped to zero, so every nonempty read or write on this block throws.
CNetworkSerializer::CNetworkSerializer(void* block, int32_t capacity)
    : buffer(static_cast<uint8_t*>(block)), capacity(capacity < 0 ? 0 : capacity), growable(false),
      ownsBuffer(false) {}

CNetworkSerializer::~CNetworkSerializer() {
    // Only a block this serializer allocated is freed; a caller's block is left alone.
    if (ownsBuffer) {
        std::free(buffer);
    }
}

void CNetworkSerializer::ensureWritable(int32_t count) {
    const int32_t left = capacity - position;
    // A negative count would pass the room check and then copy a huge length.
    if (count >= 0 && left >= count) {
        return;
    }
    if (!growable || count < 0) {
        throw CBufferOverflowException(overflowText("writing", count, left));
    }
    // Example: capacity 100, position 90, count 50 gives left 10; since 10 + 10240 >= 50, growth
    // is 10240 and capacity becomes 10340. With count 20000, growth is 20000 - 10 + 10240 = 30230,
    // which leaves 10240 bytes spare after the write.
    const int64_t growth = left + growthSlack >= count ? growthSlack : int64_t(count) - left + growthSlack;
    const int64_t newCapacity = int64_t(capacity) + growth;
    void* grown = nullptr;
    // The capacity is a signed 32-bit count; a block beyond it could not be addressed.
    if (newCapacity <= std::numeric_limits<int32_t>::max()) {
        grown = std::realloc(buffer, static_cast<size_t>(newCapacity));
    }
    // A failed realloc keeps the old block, and capacity is not yet changed, so the serializer
    // stays usable after the throw.
    if (grown == nullptr) {
        throw CBufferOverflowException(overflowText("growing buffer", count, left));
    }
    buffer = static_cast<uint8_t*>(grown);
    capacity = static_cast<int32_t>(newCapacity);
}

void CNetworkSerializer::checkReadable(int32_t count) const {
    const int32_t left = capacity - position;
    if (count < 0 || left < count) {
        throw CBufferOverflowException(overflowText("reading", count, left));
    }
}

void CNetworkSerializer::writeUInt32(uint32_t value) {
    ensureWritable(4);
    // Most significant byte first: 0x01020304 is stored as 01 02 03 04.
    buffer[position] = static_cast<uint8_t>(value >> 24);
    buffer[position + 1] = static_cast<uint8_t>(value >> 16);
    buffer[position + 2] = static_cast<uint8_t>(value >> 8);
    buffer[position + 3] = static_cast<uint8_t>(value);
    position += 4;
}

uint32_t CNetworkSerializer::readUInt32() {
    checkReadable(4);
    const uint32_t value = (uint32_t(buffer[position]) << 24) | (uint32_t(buffer[position + 1]) << 16) |
                           (uint32_t(buffer[position + 2]) << 8) | uint32_t(buffer[position + 3]);
    position += 4;
    return value;
}

void CNetworkSerializer::writeBytes(const void* bytes, int32_t count) {
    ensureWritable(count);
    // A zero count skips memcpy, so a null source or destination is never passed to it.
    if (count > 0) {
        std::memcpy(buffer + position, bytes, static_cast<size_t>(count));
    }
    position += count;
}

void CNetworkSerializer::readBytes(void* destination, int32_t count) {
    checkReadable(count);
    if (count > 0) {
        std::memcpy(destination, buffer + position, static_cast<size_t>(count));
    }
    position += count;
}
