#include "ThreadServices/CMessage.h"
#include "QXThreads/CArgumentException.h"
#include "ThreadServices/CMediaMessage.h"
#include "ThreadServices/CMediaPacket.h"
#include "ThreadServices/CMessageException.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes bytesOf(const CMessage& message) {
    return Bytes(message.getBytes(), message.getBytes() + message.getSize());
}

// Received bytes become a message either copied or taken over (a frame body read for it).
CMessage* parseBytes(const Bytes& bytes, bool takeOver) {
    if (takeOver) {
        Bytes received = bytes;
        return CMessage::parse(std::move(received));
    }
    return CMessage::parse(bytes.data(), static_cast<int>(bytes.size()));
}

std::string parseFailure(const Bytes& bytes, bool takeOver = false) {
    try {
        delete parseBytes(bytes, takeOver);
    } catch (const CMessageException& exception) {
        return exception.getMessage();
    }
    return "parsed";
}

TEST(CMessageTest, NewMessagesHaveTheHeaderOfTheirType) {
    struct Case {
        int type;
        int payloadLength;
        Bytes bytes;
    } cases[] = {
        {4, 0, {0x01, 0x04, 0x00}},
        {2, 0, {0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {3, 2, {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {9, 1, {0x01, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        CMessage message(c.type, c.payloadLength);
        EXPECT_EQ(c.bytes, bytesOf(message)) << "type " << c.type;
        EXPECT_EQ(c.payloadLength, message.getPayloadSize());
        EXPECT_EQ(message.getHeaderLength(), message.getPayload() - message.getBytes());
    }
}

// A message made to be sent keeps room in front of its bytes for a frame header, through copies
// and resizing; one made from received or copied bytes has none. What is written there is no
// part of the message.
TEST(CMessageTest, MessagesMadeToBeSentKeepRoomInFront) {
    CMessage made(CMessage::TYPE_RPC, 4);
    made.setSequenceNumber(9);
    const Bytes before = bytesOf(made);
    EXPECT_EQ(CMessage::FRONT_ROOM, made.getFrontRoom());
    std::fill(made.getBytes() - made.getFrontRoom(), made.getBytes(), uint8_t(0x66));
    EXPECT_EQ(before, bytesOf(made));
    EXPECT_EQ(9u, made.getSequenceNumber());

    CMessage copy(made);
    EXPECT_EQ(CMessage::FRONT_ROOM, copy.getFrontRoom());
    EXPECT_EQ(before, bytesOf(copy));
    copy.setPayloadSize(6000);
    EXPECT_EQ(CMessage::FRONT_ROOM, copy.getFrontRoom());
    EXPECT_EQ(6007, copy.getSize());
    EXPECT_EQ(9u, copy.getSequenceNumber());

    for (bool takeOver : {false, true}) {
        std::unique_ptr<CMessage> parsed(parseBytes(before, takeOver));
        EXPECT_EQ(0, parsed->getFrontRoom());
        EXPECT_EQ(before, bytesOf(*parsed));
    }
}

TEST(CMessageTest, ParsingFindsTheHeaderLengthOrRefusesShortMessages) {
    struct Case {
        Bytes bytes;
        std::string failure;
        int headerLength;
        int payloadSize;
    } cases[] = {
        {{0x01, 0x02}, "Exception: Message too short: 2/3", 0, 0},
        {{}, "Exception: Message too short: 0/3", 0, 0},
        {{0x01, 0x02, 0x00, 0x00, 0x00}, "Exception: Message too short: 5/7", 0, 0},
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, "Exception: Message too short: 6/7", 0, 0},
        {{0x01, 0x04, 0x00}, "", 3, 0},
        {{0x01, 0x04, 0x00, 0xAA, 0xBB}, "", 3, 2},
        {{0x01, 0x02, 0x04, 0x00, 0x00, 0x00, 0x05, 0x42}, "", 7, 1},
        {{0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00}, "", 7, 0},
        // Another version: no header, the whole message is payload.
        {{0x07, 0x02, 0x00, 0x01}, "", 0, 4},
        {{0x00, 0x04, 0x00}, "", 0, 3},
    };
    for (bool takeOver : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(takeOver ? "taken over" : "copied");
            if (!c.failure.empty()) {
                EXPECT_EQ(c.failure, parseFailure(c.bytes, takeOver));
                continue;
            }
            std::unique_ptr<CMessage> message(parseBytes(c.bytes, takeOver));
            EXPECT_EQ(c.headerLength, message->getHeaderLength());
            EXPECT_EQ(c.payloadSize, message->getPayloadSize());
            EXPECT_EQ(c.bytes, bytesOf(*message));
            EXPECT_EQ(c.bytes[1], message->getMessageType());
        }
    }
}

TEST(CMessageTest, ShortMessagesFailWithTheMessageExceptionName) {
    uint8_t bytes[] = {0x01, 0x02};
    try {
        CMessage::parse(bytes, 2);
        FAIL();
    } catch (const QX_Common::CException& exception) {
        EXPECT_EQ("ControlMessage Exception", exception.getName());
    }
}

TEST(CMessageTest, SequenceNumbersAreBigEndianAndOnlyOnReliableTypes) {
    CMessage ack(3, 0);
    ack.setSequenceNumber(0x01020304);
    EXPECT_EQ((Bytes{0x01, 0x03, 0x00, 0x01, 0x02, 0x03, 0x04}), bytesOf(ack));
    EXPECT_EQ(0x01020304u, ack.getSequenceNumber());

    CMessage media(4, 2);
    try {
        media.getSequenceNumber();
        FAIL();
    } catch (const CMessageException& exception) {
        EXPECT_EQ("Exception: Trying to obtain sequence number on non-reliable message",
                  exception.getMessage());
    }
    try {
        media.setSequenceNumber(1);
        FAIL();
    } catch (const CMessageException& exception) {
        EXPECT_EQ("Exception: Trying to set sequence number on non-reliable message", exception.getMessage());
    }
    EXPECT_EQ((Bytes{0x01, 0x04, 0x00, 0x00, 0x00}), bytesOf(media));
}

// A message of another version has no header, yet its type byte may name a reliable type:
// its sequence number is only reachable when the seven header bytes are there.
TEST(CMessageTest, SequenceAccessOnAShortForeignMessageFailsInsteadOfReadingPastTheEnd) {
    uint8_t shortBytes[] = {0x07, 0x02, 0x00};
    std::unique_ptr<CMessage> message(CMessage::parse(shortBytes, 3));
    try {
        message->getSequenceNumber();
        FAIL();
    } catch (const CMessageException& exception) {
        EXPECT_EQ("Exception: Message too short: 3/7", exception.getMessage());
    }
    EXPECT_THROW(message->setSequenceNumber(5), CMessageException);
    EXPECT_EQ("CMessage(version=7,messageType=2,payloadSize=3)", message->toString());

    uint8_t longBytes[] = {0x07, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00};
    std::unique_ptr<CMessage> whole(CMessage::parse(longBytes, 7));
    EXPECT_EQ(256u, whole->getSequenceNumber());
}

TEST(CMessageTest, FlagsAccumulateAndAnyRequestedBitAnswers) {
    CMessage message(2, 0);
    message.setFlags(CMessage::FLAG_RPC);
    message.setFlags(CMessage::FLAG_CONFIRMATION_REQUESTED);
    EXPECT_EQ(0x06, message.getBytes()[2]);
    EXPECT_TRUE(message.hasFlag(0x06));
    EXPECT_TRUE(message.hasFlag(0x02));
    EXPECT_FALSE(message.hasFlag(0x01));
    CMessage plain(2, 0);
    plain.setFlags(0x02);
    EXPECT_TRUE(plain.hasFlag(0x06));
    EXPECT_FALSE(plain.hasFlag(0x04));
}

TEST(CMessageTest, PayloadResizingKeepsTheHeaderAndLeadingBytes) {
    CMessage message(2, 0);
    message.setSequenceNumber(9);
    const uint8_t payload[] = {'a', 'b', 'c'};
    message.setPayload(payload, 3);
    EXPECT_EQ((Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x09, 'a', 'b', 'c'}), bytesOf(message));
    message.setPayloadSize(1);
    EXPECT_EQ((Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x09, 'a'}), bytesOf(message));
    EXPECT_EQ(1, message.getPayloadSize());
    EXPECT_EQ(8, message.getSize());
}

TEST(CMessageTest, PrintedFormShowsTheSequenceNumberOnlyForReliableTypes) {
    CMessage media(4, 20);
    EXPECT_EQ("CMessage(version=1,messageType=4,payloadSize=20)", media.toString());
    CMessage rpc(2, 5);
    rpc.setSequenceNumber(12);
    EXPECT_EQ("CMessage(version=1,messageType=2,sequenceNumber=12,payloadSize=5)", rpc.toString());
}

TEST(CMessageTest, MediaMessagesCarryOnePacketBothWays) {
    CMediaPacket packet(3);
    packet.setMessageId(258);
    packet.setSourceId(7);
    packet.setSequenceNumber(3);
    const uint8_t payload[] = {0x10, 0x20, 0x30};
    packet.setPayload(payload);

    CMediaMessage outgoing(packet);
    EXPECT_EQ(17, outgoing.getMediaPacketSize());
    EXPECT_EQ((Bytes{0x01, 0x04, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x02, 0x00,
                     0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x03, 0x10, 0x20, 0x30}),
              bytesOf(outgoing));

    std::unique_ptr<CMessage> received(CMessage::parse(outgoing.getBytes(), outgoing.getSize()));
    CMediaMessage incoming(*received);
    std::unique_ptr<CMediaPacket> copy(incoming.getMediaPacket());
    EXPECT_EQ("MediaPacket(sourceId=7,messageId=258,sequenceNumber=3,payloadSize=3)", copy->toString());
}

TEST(CMessageTest, AMediaMessageWithABadPacketFailsToYieldIt) {
    const uint8_t bytes[] = {0x01, 0x04, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::unique_ptr<CMessage> received(CMessage::parse(bytes, sizeof(bytes)));
    CMediaMessage incoming(*received);
    EXPECT_THROW(delete incoming.getMediaPacket(), QX_Common::CArgumentException);
}

} // namespace
