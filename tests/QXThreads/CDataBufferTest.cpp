/*
 * Tests CDataBuffer: its size limit, its owned and borrowed states, the set, copy, truncate and
 * clear operations, the printed and hex forms, and the length-prefixed form written and read
 * through CNetworkSerializer. Many cases check what a refused or failed call leaves behind.
 * ownedBuffer builds each starting buffer as an owned copy, so tests can change or free it.
 */
#include "QXThreads/CDataBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QXThreads/CArgumentException.h"
#include "QXThreads/CBufferOverflowException.h"
#include "QXThreads/CNetworkSerializer.h"

namespace {

std::vector<uint8_t> bytesOf(const CDataBuffer& buffer) {
    return std::vector<uint8_t>(buffer.getData(), buffer.getData() + buffer.getSize());
}

CDataBuffer ownedBuffer(std::vector<uint8_t> bytes) {
    CDataBuffer buffer;
    buffer.copyData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

TEST(CDataBufferTest, TheLargestBufferIsAllowedAndOneByteMoreIsRefused) {
    // 0xFFFFFF, 16777215 bytes, is the largest allowed size; 0x1000000 is one more and throws
    // CArgumentException with the decimal size as its argument.
    CDataBuffer largest(0xFFFFFF);
    EXPECT_EQ(largest.getSize(), 16777215u);
    EXPECT_EQ(largest.getData()[16777214], 0);
    try {
        CDataBuffer tooLarge(0x1000000);
        FAIL() << "no exception";
    } catch (const QX_Common::CArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "Exception: 16777216: Requested size exceeds maximum 16777215");
        EXPECT_EQ(e.getArgument(), "16777216");
    }
}

// Which operations refuse an oversized request, and what they leave behind.
TEST(CDataBufferTest, RefusedSizesLeaveTheBufferEmptyOrUnchangedAsEachOperationPromises) {
    uint8_t source[3] = {1, 2, 3};
    const struct {
        const char* operation;
        std::function<void(CDataBuffer&)> call;
        bool leavesEmpty;
    } cases[] = {
        {"allocate", [](CDataBuffer& b) { b.allocate(0x1000000); }, true},
        {"setData copy", [&](CDataBuffer& b) { b.setData(source, 0x1000000, CDataBuffer::ModeCopy); }, true},
        {"copyData", [&](CDataBuffer& b) { b.copyData(source, 0x1000000); }, false},
        {"deserialize",
         [](CDataBuffer& b) {
             // A big-endian length prefix of 0x01000000, one past the maximum, with no bytes after
             // it; the size check throws CArgumentException, not a buffer overflow.
             uint8_t wire[] = {0x01, 0x00, 0x00, 0x00};
             CNetworkSerializer serializer(wire, sizeof wire);
             b.deserialize(serializer);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        CDataBuffer buffer = ownedBuffer({7, 8});
        EXPECT_THROW(c.call(buffer), QX_Common::CArgumentException);
        // allocate and the copy mode of setData leave the buffer empty, while copyData and
        // deserialize leave 7, 8 in place.
        EXPECT_EQ(bytesOf(buffer), c.leavesEmpty ? std::vector<uint8_t>() : std::vector<uint8_t>({7, 8}));
    }
}

TEST(CDataBufferTest, PrintedFormShowsSizeAndHexBytes) {
    // An empty owned buffer holds no block and prints an empty data field.
    CDataBuffer empty(0u);
    EXPECT_EQ(empty.getOwnership(), CDataBuffer::OwnershipOwned);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getData(), nullptr);
    EXPECT_EQ(empty.toString(), "(size=0,data=)");

    CDataBuffer three = ownedBuffer({0x00, 0xAB, 0x10});
    // Hex is lowercase with two digits per byte, so 0x00 keeps its leading zero.
    EXPECT_EQ(three.toHexString(), "00ab10");
    EXPECT_EQ(three.toString(), "(size=3,data=00ab10)");
}

// Buffers carry request payloads (passwords among them) and their printed form reaches the
// log, so only the head of a large buffer is printed.
TEST(CDataBufferTest, PrintedFormShowsAtMostTheFirst64Bytes) {
    const struct {
        uint32_t size;
        bool cut;
    } cases[] = {{64, false}, {65, true}, {100000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CDataBuffer buffer(c.size);
        // The first 64 bytes are 0x11 and the rest 0xEE, so an "e" in the printed form would show
        // bytes past the cut; at size 64 the second memset writes nothing.
        std::memset(buffer.getData(), 0x11, 64);
        std::memset(buffer.getData() + 64, 0xEE, c.size - 64);
        const std::string expected =
            "(size=" + std::to_string(c.size) + ",data=" + std::string(128, '1') + (c.cut ? "...)" : ")");
        EXPECT_EQ(buffer.toString(), expected);
        EXPECT_EQ(buffer.toHexString().size(), size_t(c.size) * 2);
    }
}

TEST(CDataBufferTest, TruncateRefusesZeroAndSizesBeyondTheCapacityWithoutChangingTheBuffer) {
    const struct {
        uint32_t size;
        bool reallocate;
        const char* message;
    } cases[] = {{0, false, "Exception: newSize: Invalid truncation size 0 > 5"},
                 {0, true, "Exception: newSize: Invalid truncation size 0 > 5"},
                 {6, false, "Exception: newSize: Invalid truncation size 6 > 5"},
                 {6, true, "Exception: newSize: Invalid truncation size 6 > 5"}};
    // Both zero and capacity plus one are refused, with or without reallocation, and the block and
    // bytes stay as they were.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CDataBuffer buffer = ownedBuffer({1, 2, 3, 4, 5});
        uint8_t* before = buffer.getData();
        try {
            buffer.truncate(c.size, c.reallocate);
            FAIL() << "no exception";
        } catch (const QX_Common::CArgumentException& e) {
            EXPECT_EQ(e.getMessage(), c.message);
            EXPECT_EQ(e.getArgument(), "newSize");
        }
        EXPECT_EQ(buffer.getData(), before);
        EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>({1, 2, 3, 4, 5}));
    }
}

TEST(CDataBufferTest, TruncateShrinksAndReExtendsInPlaceOrMovesToAnExactBlock) {
    CDataBuffer buffer = ownedBuffer({1, 2, 3, 4, 5});
    uint8_t* block = buffer.getData();
    // Truncating without reallocation only lowers the size: bytes 3, 4, 5 stay in the block, so
    // growing back to 5 shows them again.
    buffer.truncate(2, false);
    EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>({1, 2}));
    buffer.truncate(5, false);
    EXPECT_EQ(buffer.getData(), block);
    EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>({1, 2, 3, 4, 5}));

    // With reallocation the bytes move to a new owned block of exactly the new size.
    buffer.truncate(2, true);
    EXPECT_NE(buffer.getData(), block);
    EXPECT_EQ(buffer.getCapacity(), 2u);
    EXPECT_EQ(buffer.getOwnership(), CDataBuffer::OwnershipOwned);
    EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>({1, 2}));

    // A borrowing buffer moves to an owned block and leaves the borrowed bytes alone.
    uint8_t borrowed[4] = {9, 8, 7, 6};
    CDataBuffer borrowing(borrowed, 4, CDataBuffer::ModeBorrow);
    borrowing.truncate(3, true);
    EXPECT_NE(borrowing.getData(), borrowed);
    EXPECT_EQ(borrowing.getOwnership(), CDataBuffer::OwnershipOwned);
    EXPECT_EQ(bytesOf(borrowing), std::vector<uint8_t>({9, 8, 7}));
    // The borrowed array is never written, so its fourth byte stays 6.
    EXPECT_EQ(borrowed[3], 6);
}

TEST(CDataBufferTest, CopiesOfABorrowingBufferShareTheBytesAndCopiesOfAnOwningOneDoNot) {
    uint8_t bytes[2] = {1, 2};
    CDataBuffer borrowing(bytes, 2, CDataBuffer::ModeBorrow);
    CDataBuffer owning = ownedBuffer({1, 2});

    CDataBuffer borrowingCopy(borrowing);
    CDataBuffer owningCopy(owning);
    CDataBuffer borrowingAssigned;
    borrowingAssigned = borrowing;
    CDataBuffer owningAssigned = ownedBuffer({5});
    owningAssigned = owning;

    // Changing both sources after copying shows which copies share: borrowing copies see 0x10,
    // while owning copies keep 1.
    bytes[0] = 0x10;
    owning.getData()[0] = 0x10;
    for (const CDataBuffer* copy : {&borrowingCopy, &borrowingAssigned}) {
        EXPECT_EQ(copy->getOwnership(), CDataBuffer::OwnershipBorrowed);
        EXPECT_EQ(bytesOf(*copy), std::vector<uint8_t>({0x10, 2}));
    }
    for (const CDataBuffer* copy : {&owningCopy, &owningAssigned}) {
        EXPECT_EQ(copy->getOwnership(), CDataBuffer::OwnershipOwned);
        EXPECT_EQ(bytesOf(*copy), std::vector<uint8_t>({1, 2}));
    }
}

TEST(CDataBufferTest, ClearingABorrowingBufferLeavesTheBytesAndKeepsItBorrowing) {
    uint8_t bytes[2] = {1, 2};
    CDataBuffer borrowing(bytes, 2, CDataBuffer::ModeBorrow);
    borrowing.clear();
    // clear sets the data to null and the sizes to zero but keeps the borrowed state and leaves
    // the borrowed bytes alone.
    EXPECT_EQ(borrowing.getData(), nullptr);
    EXPECT_EQ(borrowing.getSize(), 0u);
    EXPECT_EQ(borrowing.getCapacity(), 0u);
    EXPECT_EQ(borrowing.getOwnership(), CDataBuffer::OwnershipBorrowed);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
}

TEST(CDataBufferTest, SetDataBorrowsAdoptsOrCopiesAndRefusesOtherModes) {
    uint8_t bytes[3] = {1, 2, 3};
    CDataBuffer buffer;
    buffer.setData(bytes, 3, CDataBuffer::ModeBorrow);
    EXPECT_EQ(buffer.getData(), bytes);
    EXPECT_EQ(buffer.getOwnership(), CDataBuffer::OwnershipBorrowed);

    buffer.setData(bytes, 3, CDataBuffer::ModeCopy);
    EXPECT_NE(buffer.getData(), bytes);
    EXPECT_EQ(buffer.getOwnership(), CDataBuffer::OwnershipOwned);
    EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>({1, 2, 3}));

    // The adopted block is freed by the buffer (the sanitizer reports a leak otherwise).
    uint8_t* block = new uint8_t[2]{4, 5};
    buffer.setData(block, 2, CDataBuffer::ModeAdopt);
    EXPECT_EQ(buffer.getData(), block);
    EXPECT_EQ(buffer.getOwnership(), CDataBuffer::OwnershipOwned);
    EXPECT_EQ(buffer.getCapacity(), 2u);

    try {
        // Mode 3 matches none of the modes; the exception names it as the argument, and the
        // adopted block stays held.
        buffer.setData(bytes, 3, 3);
        FAIL() << "no exception";
    } catch (const QX_Common::CArgumentException& e) {
        EXPECT_EQ(e.getArgument(), "3");
    }
    EXPECT_EQ(buffer.getData(), block);
}

// Copying a buffer's own bytes into it must not read the block it is about to free.
TEST(CDataBufferTest, CopyingFromItselfKeepsTheBytes) {
    CDataBuffer buffer = ownedBuffer({1, 2, 3, 4});
    // Copying bytes 1 and 2 of the buffer's own block leaves 2, 3.
    buffer.copyData(buffer.getData() + 1, 2);
    EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>({2, 3}));
    buffer.setData(buffer.getData(), 2, CDataBuffer::ModeCopy);
    EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>({2, 3}));
    // copyFrom with the buffer itself as the source must also keep the bytes.
    buffer.copyFrom(buffer);
    EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>({2, 3}));
    CDataBuffer& alias = buffer;
    // Self-assignment through the alias must keep the bytes too.
    buffer = alias;
    EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>({2, 3}));
}

TEST(CDataBufferTest, CloneAndCopyFromMakeIndependentOwnedCopies) {
    uint8_t bytes[3] = {1, 2, 3};
    CDataBuffer borrowing(bytes, 3, CDataBuffer::ModeBorrow);
    // clone returns a new buffer the caller deletes; it and copyFrom both copy into an owned block
    // of the source's size, so changing bytes[0] reaches neither.
    CDataBuffer* clone = borrowing.clone();
    CDataBuffer copied = ownedBuffer({9});
    copied.copyFrom(borrowing);
    bytes[0] = 7;
    for (const CDataBuffer* copy : {clone, &copied}) {
        EXPECT_EQ(copy->getOwnership(), CDataBuffer::OwnershipOwned);
        EXPECT_EQ(copy->getCapacity(), 3u);
        EXPECT_EQ(bytesOf(*copy), std::vector<uint8_t>({1, 2, 3}));
    }
    delete clone;
}

TEST(CDataBufferTest, SerializedFormIsABigEndianLengthAndTheBytes) {
    CDataBuffer buffer = ownedBuffer({0x00, 0xAB, 0x10});
    CNetworkSerializer writer;
    buffer.serialize(writer);
    CDataBuffer().serialize(writer);
    // Each buffer is a four-byte big-endian length followed by its bytes: size 3 gives 0, 0, 0, 3
    // and the empty buffer only 0, 0, 0, 0, making 11 bytes in all.
    const std::vector<uint8_t> expected = {0, 0, 0, 3, 0x00, 0xAB, 0x10, 0, 0, 0, 0};
    ASSERT_EQ(writer.getPosition(), 11);
    EXPECT_EQ(std::vector<uint8_t>(writer.getBuffer(), writer.getBuffer() + 11), expected);

    std::vector<uint8_t> wire = expected;
    CNetworkSerializer reader(wire.data(), static_cast<int32_t>(wire.size()));
    CDataBuffer first = ownedBuffer({5});
    CDataBuffer second = ownedBuffer({5});
    first.deserialize(reader);
    // The zero length read second empties the other buffer, replacing its 5.
    second.deserialize(reader);
    EXPECT_EQ(bytesOf(first), std::vector<uint8_t>({0x00, 0xAB, 0x10}));
    EXPECT_EQ(first.getOwnership(), CDataBuffer::OwnershipOwned);
    EXPECT_TRUE(second.isEmpty());
}

TEST(CDataBufferTest, DeserializingAShortInputThrowsAndLeavesTheBufferAsItWas) {
    // The prefix promises 5 bytes but only 2 follow, so the reader reports 5/2 and the buffer
    // keeps 7.
    uint8_t wire[] = {0, 0, 0, 5, 0xAA, 0xBB};
    CNetworkSerializer reader(wire, sizeof wire);
    CDataBuffer buffer = ownedBuffer({7});
    try {
        buffer.deserialize(reader);
        FAIL() << "no exception";
    } catch (const CBufferOverflowException& e) {
        EXPECT_EQ(e.getMessage(), "Exception: NetworkSerializer buffer overflow in reading: 5/2");
    }
    EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>({7}));
}

} // namespace
