#pragma once

#include <cstdint>
#include <string>

#include "QXThreads/CSerializable.h"

// The core's unit of raw bytes: frames, serialised messages, cipher inputs and outputs, keys.
// A buffer either borrows bytes that someone else owns (and must not outlive them) or owns
// a block it allocated (array form) and deletes it. It never allocates more than
// maximumSize bytes, so a length read off the wire cannot make it allocate without bound.
class CDataBuffer : public CSerializable {
public:
    static constexpr uint32_t maximumSize = 0xFFFFFF;

    // Values of `ownership`.
    static constexpr int32_t OwnershipBorrowed = 0;
    static constexpr int32_t OwnershipOwned = 1;

    // Modes of setData.
    static constexpr int ModeBorrow = 0;
    static constexpr int ModeAdopt = 1;
    static constexpr int ModeCopy = 2;

    CDataBuffer();
    // An owned block of size zero bytes.
    explicit CDataBuffer(uint32_t size);
    CDataBuffer(void* data, uint32_t size, int mode);
    // A copy of a borrowing buffer borrows the same bytes; a copy of an owning one owns a copy.
    CDataBuffer(const CDataBuffer& other);
    CDataBuffer& operator=(const CDataBuffer& other);
    ~CDataBuffer() override;

    // Throws QX_Common::CArgumentException when size is above maximumSize.
    static void checkSize(uint32_t size);

    uint8_t* getData() const { return data; }
    uint32_t getSize() const { return size; }
    uint32_t getCapacity() const { return capacity; }
    int32_t getOwnership() const { return ownership; }
    bool isEmpty() const { return size == 0; }

    // ModeBorrow borrows the bytes, ModeAdopt takes over a block allocated with new[],
    // ModeCopy makes an owned copy. Any other mode throws QX_Common::CArgumentException.
    void setData(void* data, uint32_t size, int mode);
    // Replaces the contents with an owned block of size zero bytes; a refused size leaves
    // the buffer empty.
    void allocate(uint32_t size);
    // Replaces the contents with an owned copy of the bytes; a refused size changes nothing.
    bool copyData(const void* data, uint32_t size);
    // Replaces the contents with an owned copy of the other buffer's bytes.
    void copyFrom(const CDataBuffer& other);
    // Sets the size to newSize (1 .. capacity); with reallocate the buffer moves to an owned
    // block of exactly newSize bytes.
    void truncate(uint32_t newSize, bool reallocate);
    // An owned copy; the caller owns it.
    CDataBuffer* clone() const;

    std::string toHexString() const;
    // For logs and exception texts. Buffers carry request payloads, passwords among them, so
    // only the first printLimit bytes are shown; the size is always the whole size.
    std::string toString() const;

    // Deletes an owned block; the buffer keeps its ownership mode.
    virtual void clear();

    void serialize(CNetworkSerializer& serializer) const override;
    void deserialize(CNetworkSerializer& serializer) override;

    static constexpr uint32_t printLimit = 64;

private:
    void install(uint8_t* block, uint32_t blockSize);

    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    int32_t ownership = OwnershipOwned;
};
