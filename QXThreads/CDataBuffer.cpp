#include "QXThreads/CDataBuffer.h"

#include <cstdio>
#include <cstring>

#include "QXThreads/CArgumentException.h"
#include "QXThreads/CAutoPointer.h"
#include "QXThreads/CNetworkSerializer.h"

namespace {

// A zeroed block of n bytes; an empty buffer holds no block at all.
uint8_t* newBlock(uint32_t n) {
    return n == 0 ? nullptr : new uint8_t[n]();
}

// A block holding a copy of n bytes. The copy is made before the caller lets go of its
// old block, so copying a buffer's own bytes into it is safe.
uint8_t* copyBlock(const void* bytes, uint32_t n) {
    uint8_t* block = n == 0 ? nullptr : new uint8_t[n];
    if (n != 0) {
        std::memcpy(block, bytes, n);
    }
    return block;
}

} // namespace

CDataBuffer::CDataBuffer() = default;

CDataBuffer::CDataBuffer(uint32_t size) {
    checkSize(size);
    install(newBlock(size), size);
}

CDataBuffer::CDataBuffer(void* data, uint32_t size, int mode) {
    setData(data, size, mode);
}

CDataBuffer::CDataBuffer(const CDataBuffer& other) : CSerializable(other) {
    *this = other;
}

CDataBuffer& CDataBuffer::operator=(const CDataBuffer& other) {
    if (this == &other) {
        return *this;
    }
    if (other.ownership == OwnershipBorrowed) {
        clear();
        data = other.data;
        size = other.size;
        capacity = other.capacity;
        ownership = OwnershipBorrowed;
    } else {
        copyFrom(other);
    }
    return *this;
}

CDataBuffer::~CDataBuffer() {
    clear();
}

void CDataBuffer::checkSize(uint32_t size) {
    if (size > maximumSize) {
        throw QX_Common::CArgumentException("Requested size exceeds maximum " + std::to_string(maximumSize),
                                            std::to_string(size));
    }
}

void CDataBuffer::install(uint8_t* block, uint32_t blockSize) {
    data = block;
    size = blockSize;
    capacity = blockSize;
    ownership = OwnershipOwned;
}

void CDataBuffer::setData(void* newData, uint32_t newSize, int mode) {
    switch (mode) {
    case ModeBorrow:
    case ModeAdopt:
        clear();
        data = static_cast<uint8_t*>(newData);
        size = newSize;
        capacity = newSize;
        ownership = mode == ModeBorrow ? OwnershipBorrowed : OwnershipOwned;
        return;
    case ModeCopy: {
        if (newSize > maximumSize) {
            clear();
            checkSize(newSize);
        }
        uint8_t* block = copyBlock(newData, newSize);
        clear();
        install(block, newSize);
        return;
    }
    default:
        throw QX_Common::CArgumentException("Invalid data buffer mode", std::to_string(mode));
    }
}

void CDataBuffer::allocate(uint32_t newSize) {
    clear();
    checkSize(newSize);
    install(newBlock(newSize), newSize);
}

bool CDataBuffer::copyData(const void* bytes, uint32_t count) {
    checkSize(count);
    uint8_t* block = copyBlock(bytes, count);
    clear();
    install(block, count);
    return true;
}

void CDataBuffer::copyFrom(const CDataBuffer& other) {
    copyData(other.data, other.size);
}

void CDataBuffer::truncate(uint32_t newSize, bool reallocate) {
    if (newSize == 0 || newSize > capacity) {
        throw QX_Common::CArgumentException("Invalid truncation size " + std::to_string(newSize) + " > " +
                                                std::to_string(capacity),
                                            "newSize");
    }
    if (!reallocate) {
        size = newSize;
        return;
    }
    CAutoPointer<uint8_t> block(copyBlock(data, newSize), true);
    clear();
    install(block.get(), newSize);
    block.release();
}

CDataBuffer* CDataBuffer::clone() const {
    CDataBuffer* copy = new CDataBuffer();
    CAutoPointer<CDataBuffer> holder(copy, false);
    copy->copyData(data, size);
    holder.release();
    return copy;
}

std::string CDataBuffer::toHexString() const {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size_t(size) * 2);
    for (uint32_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0f];
    }
    return text;
}

std::string CDataBuffer::toString() const {
    std::string text = "(size=" + std::to_string(size) + ",data=";
    if (size <= printLimit) {
        text += toHexString();
    } else {
        text += CDataBuffer(data, printLimit, ModeBorrow).toHexString();
        text += "...";
    }
    text += ")";
    return text;
}

void CDataBuffer::clear() {
    if (ownership == OwnershipOwned) {
        delete[] data;
    }
    data = nullptr;
    size = 0;
    capacity = 0;
}

void CDataBuffer::serialize(CNetworkSerializer& serializer) const {
    serializer.writeUInt32(size);
    serializer.writeBytes(data, static_cast<int32_t>(size));
}

void CDataBuffer::deserialize(CNetworkSerializer& serializer) {
    const uint32_t count = serializer.readUInt32();
    checkSize(count);
    if (count == 0) {
        clear();
        return;
    }
    // Read into a new block first: a short input then leaves the buffer as it was.
    CAutoPointer<uint8_t> block(new uint8_t[count], true);
    serializer.readBytes(block.get(), static_cast<int32_t>(count));
    clear();
    install(block.get(), count);
    block.release();
}
