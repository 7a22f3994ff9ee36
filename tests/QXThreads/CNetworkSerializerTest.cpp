/*
 * Tests for CNetworkSerializer, which writes values into a buffer and reads them back through one
 * position cursor, with integers in big-endian byte order. The buffer is either growable or a
 * fixed block supplied by the caller. The tests check the byte order and the rule for how a
 * growable buffer enlarges. They also check that a refused read, write or growth throws
 * CBufferOverflowException and leaves the position and capacity as they were.
 */
#include "QXThreads/CNetworkSerializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "QXThreads/CBufferOverflowException.h"

namespace {

TEST(CNetworkSerializerTest, WritesAndReadsUInt32BigEndian) {
    CNetworkSerializer writer;
    writer.writeUInt32(0x01020304);
    writer.writeUInt32(0xFFFEFDFC);
    ASSERT_EQ(writer.getPosition(), 8);
    std::vector<uint8_t> wire(writer.getBuffer(), writer.getBuffer() + 8);
    // The most significant byte of each value comes first on the wire.
    EXPECT_EQ(wire, std::vector<uint8_t>({0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE, 0xFD, 0xFC}));

    // A reader over the caller's 8 bytes starts at position 0 and advances by 4 per value.
    CNetworkSerializer reader(wire.data(), 8);
    EXPECT_EQ(reader.readUInt32(), 0x01020304u);
    EXPECT_EQ(reader.readUInt32(), 0xFFFEFDFCu);
    EXPECT_EQ(reader.getPosition(), 8);
}

// A growth leaves 10240 bytes free after the write, or grows by 10240 when that suffices.
TEST(CNetworkSerializerTest, GrowsByTheShortfallPlusSlack) {
    // A worked growth from {0, 20000}: the 20000-byte shortfall exceeds 10240, so capacity becomes
    // 20000 + 10240 = 30240. From {100, 200}, the 100-byte shortfall is covered by one step of
    // 10240, giving 10340. {100, 100} fits and does not grow. {0, 10241} gives 10241 + 10240 =
    // 20481.
    const struct {
        int32_t initialCapacity;
        int32_t count;
        int32_t capacityAfter;
    } cases[] = {{0, 20000, 30240}, {100, 200, 10340}, {100, 100, 100},
                 {0, 4, 10240},     {0, 10240, 10240}, {0, 10241, 20481}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        CNetworkSerializer writer(c.initialCapacity);
        std::vector<uint8_t> bytes(static_cast<size_t>(c.count), 0x5A);
        writer.writeBytes(bytes.data(), c.count);
        EXPECT_EQ(writer.getCapacity(), c.capacityAfter);
        EXPECT_EQ(writer.getPosition(), c.count);
        EXPECT_EQ(std::vector<uint8_t>(writer.getBuffer(), writer.getBuffer() + c.count), bytes);
    }
}

TEST(CNetworkSerializerTest, RefusedReadsAndWritesThrowAndLeaveTheCursor) {
    uint8_t block[8] = {};
    uint8_t out[16];
    // The fixed block has 8 bytes and one 4-byte write, so the cursor sits at 4. Reading 8 or
    // writing 5 bytes would go past the end.
    CNetworkSerializer fixed(block, 8);
    fixed.writeUInt32(1);
    CNetworkSerializer growable;
    // In each message the number after the colon is the requested count, followed by the position
    // before the call. The largest int32 count cannot grow a buffer whose capacity also has to fit
    // in 32 bits, so the growth itself is refused.
    const struct {
        const char* name;
        CNetworkSerializer& serializer;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"read past the end", fixed, [&] { fixed.readBytes(out, 8); },
         "Exception: NetworkSerializer buffer overflow in reading: 8/4"},
        {"write past a fixed end", fixed, [&] { fixed.writeBytes(out, 5); },
         "Exception: NetworkSerializer buffer overflow in writing: 5/4"},
        {"negative read", fixed, [&] { fixed.readBytes(out, -1); },
         "Exception: NetworkSerializer buffer overflow in reading: -1/4"},
        {"negative write", growable, [&] { growable.writeBytes(out, -1); },
         "Exception: NetworkSerializer buffer overflow in writing: -1/0"},
        {"growth beyond 32 bits", growable,
         [&] { growable.writeBytes(out, std::numeric_limits<int32_t>::max()); },
         "Exception: NetworkSerializer buffer overflow in growing buffer: 2147483647/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t position = c.serializer.getPosition();
        const int32_t capacity = c.serializer.getCapacity();
        try {
            c.call();
            FAIL() << "no exception";
        } catch (const CBufferOverflowException& e) {
            EXPECT_EQ(e.getMessage(), c.message);
            EXPECT_EQ(e.getName(), "BufferOverflow Exception");
        }
        // The position and capacity are unchanged, so a refused call neither moves the cursor nor
        // grows the buffer partway.
        EXPECT_EQ(c.serializer.getPosition(), position);
        EXPECT_EQ(c.serializer.getCapacity(), capacity);
    }
}

} // namespace
