#pragma once

#include <cstdint>

// A growable FIFO of bytes: the SILK coders stage PCM in it to cut blocks of any size into
// whole packets, and decoded frames into requests of any size.
class CByteQueue {
public:
    static constexpr int initialCapacity = 1024;

    CByteQueue();
    ~CByteQueue();
    CByteQueue(const CByteQueue&) = delete;
    CByteQueue& operator=(const CByteQueue&) = delete;

    // Copies n bytes behind the unread ones. The unread bytes move to the start of the block
    // first; the block grows (by n) only when they and the new bytes do not fit in it.
    void append(const void* bytes, int n);
    // The address of the first n unread bytes, which count as read from now on; null when
    // fewer than n are unread. The bytes stay valid until the next append.
    const std::uint8_t* read(int n);
    int getSize() const { return count; }
    int getCapacity() const { return capacity; }
    // Forgets every unread byte; the block is kept.
    void clear();

private:
    std::uint8_t* storage;
    int count;
    int capacity;
    int readOffset;
};
