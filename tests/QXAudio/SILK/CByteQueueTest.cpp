#include "QXAudio/SILK/CByteQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

std::vector<std::uint8_t> counting(int n, int start = 0) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(start));
    return bytes;
}

std::vector<std::uint8_t> take(CByteQueue& queue, int n) {
    const std::uint8_t* at = queue.read(n);
    return at ? std::vector<std::uint8_t>(at, at + n) : std::vector<std::uint8_t>();
}

TEST(CByteQueueTest, FreshQueueIsEmptyWithRoomFor1024Bytes) {
    CByteQueue queue;
    EXPECT_EQ(0, queue.getSize());
    EXPECT_EQ(1024, queue.getCapacity());
    EXPECT_EQ(nullptr, queue.read(1));
    EXPECT_NE(nullptr, queue.read(0));
}

TEST(CByteQueueTest, BytesComeOutInOrderAcrossAppends) {
    CByteQueue queue;
    const auto first = counting(300);
    const auto second = counting(500, 300 % 256);
    queue.append(first.data(), 300);
    queue.append(second.data(), 500);
    EXPECT_EQ(800, queue.getSize());
    EXPECT_EQ(counting(200), take(queue, 200));
    EXPECT_EQ(nullptr, queue.read(601));
    EXPECT_EQ(600, queue.getSize());
    EXPECT_EQ(counting(600, 200), take(queue, 600));
    EXPECT_EQ(0, queue.getSize());
}

TEST(CByteQueueTest, GrowsOnlyWhenTheBytesDoNotFit) {
    CByteQueue queue;
    const auto block = counting(640);
    queue.append(block.data(), 640);
    EXPECT_EQ(1024, queue.getCapacity()) << "640 bytes fit the fresh block";
    queue.append(block.data(), 640);
    EXPECT_EQ(1664, queue.getCapacity()) << "1280 bytes do not";
    EXPECT_EQ(1280, queue.getSize());
}

TEST(CByteQueueTest, MovesUnreadBytesToTheFrontInsteadOfGrowing) {
    CByteQueue queue;
    const auto a = counting(640);
    const auto b = counting(640, 640 % 256);
    queue.append(a.data(), 640);
    queue.append(b.data(), 640);
    ASSERT_NE(nullptr, queue.read(742));
    const int capacity = queue.getCapacity();
    const auto c = counting(640, 1280 % 256);
    queue.append(c.data(), 640);
    EXPECT_EQ(capacity, queue.getCapacity());
    EXPECT_EQ(538 + 640, queue.getSize());
    EXPECT_EQ(counting(538 + 640, 742 % 256), take(queue, 538 + 640));
}

// Captures and requests of sizes that never line up keep the block at its working size.
TEST(CByteQueueTest, StaysBoundedUnderAStreamOfMismatchedBlocks) {
    struct Case {
        int appended, read;
    };
    const Case cases[] = {{1024, 640}, {640, 742}, {147, 640}, {1000, 640}};
    for (const Case& c : cases) {
        CByteQueue queue;
        const auto block = counting(c.appended);
        std::uint8_t expected = 0;
        for (int packet = 0; packet < 5000; ++packet) {
            while (queue.getSize() < c.read) {
                queue.append(block.data(), c.appended);
            }
            const std::uint8_t* at = queue.read(c.read);
            ASSERT_NE(nullptr, at);
            // The stream is the block repeated: check the first byte of each read.
            ASSERT_EQ(expected, at[0]) << c.appended << "/" << c.read << " at " << packet;
            expected = static_cast<std::uint8_t>(((packet + 1) * static_cast<long>(c.read)) % c.appended);
        }
        EXPECT_LE(queue.getCapacity(), c.appended + c.read + 1024) << c.appended << "/" << c.read;
    }
}

TEST(CByteQueueTest, ClearForgetsTheBytesAndKeepsTheBlock) {
    CByteQueue queue;
    const auto block = counting(640);
    queue.append(block.data(), 640);
    queue.append(block.data(), 640);
    queue.clear();
    EXPECT_EQ(0, queue.getSize());
    EXPECT_EQ(1664, queue.getCapacity());
    EXPECT_EQ(nullptr, queue.read(1));
    queue.append(block.data(), 10);
    EXPECT_EQ(counting(10), take(queue, 10));
}

} // namespace
