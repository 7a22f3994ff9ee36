/*
 * Tests CMediaPacket's wire form: a 14-byte header holding a 16-bit payload size and then a 32-bit
 * message id, source id and sequence number, all big endian, followed by the payload. Packets are
 * built from a payload size plus setters and checked byte for byte. They are also parsed from raw
 * buffers whose length must match the stated size, printed as text, and refused when the size does
 * not fit.
 */
#include "ThreadServices/CMediaPacket.h"
#include "QXThreads/CArgumentException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// Copies the whole buffer, header included, so tests can compare it with expected byte vectors.
Bytes bytesOf(const CMediaPacket& packet) {
    return Bytes(packet.getBytes(), packet.getBytes() + packet.getSize());
}

TEST(CMediaPacketTest, FieldsAreBigEndianInTheFourteenByteHeader) {
    CMediaPacket packet(2);
    packet.setMessageId(258);
    packet.setSourceId(0x0A0B0C0D);
    packet.setSequenceNumber(0xFFFFFFFE);
    const uint8_t payload[] = {0xCA, 0xFE};
    packet.setPayload(payload);
    // Trace: 00 02 is payload size 2, 00 00 01 02 is message id 258, then source id, sequence
    // number and payload CA FE, giving 14 + 2 = 16 bytes.
    EXPECT_EQ((Bytes{0x00, 0x02, 0x00, 0x00, 0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, 0xFF, 0xFF, 0xFF, 0xFE, 0xCA,
                     0xFE}),
              bytesOf(packet));
    EXPECT_EQ(258u, packet.getMessageId());
    EXPECT_EQ(0x0A0B0C0Du, packet.getSourceId());
    EXPECT_EQ(0xFFFFFFFEu, packet.getSequenceNumber());
    EXPECT_EQ(16, packet.getSize());
    uint8_t out[2] = {};
    packet.getPayload(out);
    EXPECT_EQ(0xCA, out[0]);
    EXPECT_EQ(0xFE, out[1]);
}

TEST(CMediaPacketTest, ParsingChecksTheLengthAgainstTheStatedPayloadSize) {
    // An empty failure text means parsing must succeed and round-trip the same bytes.
    struct Case {
        Bytes bytes;
        std::string failure;
    } cases[] = {
        {Bytes(13, 0), "Exception: size: Could not parse MediaPacket: size too short 13/14"},
        {Bytes(0), "Exception: size: Could not parse MediaPacket: size too short 0/14"},
        {[] {
             Bytes bytes(20, 0);
             // A stated payload of 5 needs 14 + 5 = 19 bytes, but 20 are given.
             bytes[1] = 5;
             return bytes;
         }(),
         "Exception: size: Could not parse MediaPacket: invalid size 20!=19"},
        {[] {
             Bytes bytes(14, 0);
             // Size 0xFFFF states 65535 payload bytes, so 65549 bytes in all are expected.
             bytes[0] = 0xFF;
             bytes[1] = 0xFF;
             return bytes;
         }(),
         "Exception: size: Could not parse MediaPacket: invalid size 14!=65549"},
        {Bytes(14, 0), ""},
        {[] {
             // Stated size 3 plus the header makes exactly 17 bytes.
             Bytes bytes(17, 0x11);
             bytes[0] = 0;
             bytes[1] = 3;
             return bytes;
         }(),
         ""},
    };
    for (const Case& c : cases) {
        try {
            std::unique_ptr<CMediaPacket> packet(
                CMediaPacket::parse(c.bytes.data(), static_cast<unsigned>(c.bytes.size())));
            // Fails when a case that should be refused was parsed.
            EXPECT_EQ("", c.failure);
            EXPECT_EQ(c.bytes, bytesOf(*packet));
            EXPECT_EQ(static_cast<int>(c.bytes.size()) - 14, packet->getPayloadSize());
        } catch (const QX_Common::CArgumentException& exception) {
            EXPECT_EQ(c.failure, exception.getMessage());
            EXPECT_EQ("size", exception.getArgument());
        }
    }
}

TEST(CMediaPacketTest, PrintedFormNamesTheFields) {
    CMediaPacket packet(50);
    packet.setSourceId(7);
    packet.setMessageId(9);
    packet.setSequenceNumber(3);
    EXPECT_EQ("MediaPacket(sourceId=7,messageId=9,sequenceNumber=3,payloadSize=50)", packet.toString());
}

// The header states the size in 16 bits: a larger packet could not be read back.
TEST(CMediaPacketTest, PayloadSizesTheHeaderCannotStateAreRefused) {
    EXPECT_NO_THROW(CMediaPacket(65535));
    EXPECT_THROW(CMediaPacket(65536), QX_Common::CArgumentException);
    // A negative size is refused too.
    EXPECT_THROW(CMediaPacket(-1), QX_Common::CArgumentException);
}

} // namespace
