#include "QXAudio/SILK/CByteQueue.h"

#include <cstring>

CByteQueue::CByteQueue()
    : storage(new std::uint8_t[initialCapacity]), count(0), capacity(initialCapacity), readOffset(0) {}

CByteQueue::~CByteQueue() {
    delete[] storage;
}

void CByteQueue::append(const void* bytes, int n) {
    if (n <= 0) {
        return;
    }
    if (n > capacity - count) {
        const int grown = capacity + n;
        std::uint8_t* block = new std::uint8_t[grown];
        std::memcpy(block, storage + readOffset, static_cast<std::size_t>(count));
        delete[] storage;
        storage = block;
        capacity = grown;
    } else if (readOffset > 0) {
        std::memmove(storage, storage + readOffset, static_cast<std::size_t>(count));
    }
    readOffset = 0;
    std::memcpy(storage + count, bytes, static_cast<std::size_t>(n));
    count += n;
}

const std::uint8_t* CByteQueue::read(int n) {
    if (n < 0 || n > count) {
        return nullptr;
    }
    const std::uint8_t* first = storage + readOffset;
    readOffset += n;
    count -= n;
    return first;
}

void CByteQueue::clear() {
    count = 0;
    readOffset = 0;
}
