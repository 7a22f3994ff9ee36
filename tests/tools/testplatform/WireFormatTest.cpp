#include "tools/testplatform/CAccountBook.h"
#include "tools/testplatform/CFrameReader.h"
#include "tools/testplatform/CWireFormat.h"

#include "RpcMessage.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace TestPlatform;

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) {
        out.push_back(static_cast<char>(value));
    }
    return out;
}

TEST(WireFormatTest, FramesUseTheShortFormBelow65536BytesAndTheLongFormFromThere) {
    const std::string small(10, 'x');
    EXPECT_EQ(bytes({0x66, 0x00, 0x0A}) + small, CWireFormat::frame(small));
    const std::string edge(65535, 'y');
    EXPECT_EQ(bytes({0x66, 0xFF, 0xFF}), CWireFormat::frame(edge).substr(0, 3));
    const std::string large(70000, 'z');
    const std::string framed = CWireFormat::frame(large);
    EXPECT_EQ(bytes({0x67, 0x00, 0x01, 0x11, 0x70}), framed.substr(0, 5));
    EXPECT_EQ(70005u, framed.size());
}

TEST(WireFormatTest, ReaderSkipsStrayBytesAndWaitsForWholeBodies) {
    CFrameReader reader;
    const std::string message = bytes({0x01, 0x02, 0x04, 0x00, 0x00, 0x00, 0x01});
    const std::string stream = bytes({0x00, 0x7F, 0x66, 0x00, 0x07}) + message + bytes({0x67, 0x00, 0x00});
    std::string body;
    // Byte by byte, as a slow stream would deliver it.
    int frames = 0;
    for (const char byte : stream) {
        reader.feed(&byte, 1);
        while (reader.next(body) == CFrameReader::CResult::Frame) {
            EXPECT_EQ(message, body);
            ++frames;
        }
    }
    EXPECT_EQ(1, frames);
    EXPECT_EQ(bytes({0x00, 0x7F}), reader.takeSkipped());
    EXPECT_EQ(CFrameReader::CResult::NeedMore, reader.next(body));
}

TEST(WireFormatTest, ReaderRefusesBodiesLongerThanTheLargestBuffer) {
    CFrameReader reader;
    const std::string header = bytes({0x67, 0x01, 0x00, 0x00, 0x00});
    reader.feed(header.data(), header.size());
    std::string body;
    EXPECT_EQ(CFrameReader::CResult::TooLong, reader.next(body));
}

TEST(WireFormatTest, TransportMessagesParseByVersionAndType) {
    struct CCase {
        std::string bytes;
        bool parses;
        int type;
        bool hasSequence;
        uint32_t sequence;
        std::size_t payloadSize;
    };
    const CCase cases[] = {
        {bytes({0x01, 0x02}), false, 0, false, 0, 0},
        {bytes({0x01, 0x02, 0x00, 0x00, 0x00}), false, 0, false, 0, 0},
        {bytes({0x01, 0x04, 0x00}), true, 4, false, 0, 0},
        {bytes({0x01, 0x02, 0x04, 0x00, 0x00, 0x01, 0x02, 0xAA}), true, 2, true, 258, 1},
        {bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x05}), true, 3, true, 5, 0},
        {bytes({0x07, 0x02, 0x00, 0x00}), true, 2, false, 0, 4},
    };
    for (const CCase& each : cases) {
        CTransportMessage message;
        ASSERT_EQ(each.parses, CWireFormat::parseTransportMessage(each.bytes, message)) << each.bytes.size();
        if (each.parses) {
            EXPECT_EQ(each.type, message.type);
            EXPECT_EQ(each.hasSequence, message.hasSequence);
            EXPECT_EQ(each.sequence, message.sequence);
            EXPECT_EQ(each.payloadSize, message.payload.size());
        }
    }
    EXPECT_EQ(bytes({0x01, 0x04, 0x00, 0xAB}), CWireFormat::transportMessage(4, 0, 99, bytes({0xAB})));
    EXPECT_EQ(bytes({0x01, 0x02, 0x04, 0x00, 0x00, 0x00, 0x09}), CWireFormat::transportMessage(2, 4, 9, ""));
}

TEST(WireFormatTest, JoinDatagramCarriesTheParticipantIdAfterAnUnflaggedType2Header) {
    EXPECT_EQ(bytes({0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x2A}), CWireFormat::joinDatagram(42));
    EXPECT_EQ(bytes({0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0xAC, 0x02}),
              CWireFormat::joinDatagram(300));
}

TEST(WireFormatTest, MediaPacketsHaveABigEndianHeaderAndAnExactLength) {
    const std::string packet = CWireFormat::mediaPacket(258, 7, 3, "abcde");
    EXPECT_EQ(bytes({0x00, 0x05, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x03}) +
                  "abcde",
              packet);
    CMediaPacketView view;
    ASSERT_TRUE(CWireFormat::parseMediaPacket(packet, view));
    EXPECT_EQ(258u, view.messageId);
    EXPECT_EQ(7u, view.sourceId);
    EXPECT_EQ(3u, view.sequenceNumber);
    EXPECT_EQ("abcde", view.payload);
    EXPECT_FALSE(CWireFormat::parseMediaPacket(packet.substr(0, 13), view));
    EXPECT_FALSE(CWireFormat::parseMediaPacket(packet + "x", view));
}

TEST(WireFormatTest, ResponsesAlwaysCarryTheRemoteCodeAndResponseBytesAndThePinBoardOnlyWhenGiven) {
    CRpcWireMessage plain;
    ASSERT_TRUE(
        CWireFormat::parseRpcMessage(CWireFormat::encodeRpcResponse("S", 7, 1, 0, 0, nullptr, ""), plain));
    RpcMessage decoded;
    ASSERT_TRUE(decoded.ParseFromString(CWireFormat::encodeRpcResponse("S", 7, 1, 0, 0, nullptr, "")));
    EXPECT_TRUE(decoded.response().has_remote_exception());
    EXPECT_TRUE(decoded.response().has_response_message());
    EXPECT_FALSE(decoded.response().has_exception_pin_board());
    EXPECT_FALSE(plain.hasPinBoard);

    RpcRemoteExceptionPinBoard board;
    CRpcWireMessage refused;
    ASSERT_TRUE(
        CWireFormat::parseRpcMessage(CWireFormat::encodeRpcResponse("S", 8, 0, 2, 16, &board, ""), refused));
    EXPECT_EQ(2u, refused.messageType);
    EXPECT_EQ(8u, refused.requestId);
    EXPECT_EQ(2u, refused.responseCode);
    EXPECT_EQ(16u, refused.remoteExceptionCode);
    EXPECT_TRUE(refused.hasPinBoard);
}

TEST(AccountBookTest, ReadsAccountsAndRules) {
    std::istringstream file("# accounts\n"
                            "account alice s3cret id=42 facebook=TOKEN-A\n"
                            "account bob pw inactive terms-not-agreed facebook-signin=off\n"
                            "account carol pw\n"
                            "facebook-identity TOKEN-X\n"
                            "banned-device DEVICE-1\n"
                            "guests off\n"
                            "minimum-client-version 12\n");
    const CAccountBook book = CAccountBook::parse(file);
    const CAccount* alice = book.account("alice");
    ASSERT_NE(nullptr, alice);
    EXPECT_EQ(42u, alice->gandryId);
    EXPECT_TRUE(book.passwordMatches(*alice, "s3cret"));
    EXPECT_FALSE(book.passwordMatches(*alice, "s3cre"));
    EXPECT_EQ(alice, book.accountForFacebookToken("TOKEN-A"));
    EXPECT_TRUE(alice->facebookLinked);
    const CAccount* bob = book.account("bob");
    ASSERT_NE(nullptr, bob);
    EXPECT_FALSE(bob->active);
    EXPECT_FALSE(bob->agreedToTerms);
    EXPECT_FALSE(bob->facebookSignIn);
    EXPECT_EQ(1000u, bob->gandryId);
    EXPECT_EQ(1001u, book.account("carol")->gandryId);
    EXPECT_TRUE(book.isFacebookIdentity("TOKEN-X"));
    EXPECT_EQ(nullptr, book.accountForFacebookToken("TOKEN-X"));
    EXPECT_FALSE(book.isFacebookIdentity("TOKEN-Y"));
    EXPECT_TRUE(book.isBannedDevice("DEVICE-1"));
    EXPECT_FALSE(book.guestsAllowed());
    EXPECT_EQ(12u, book.minimumClientVersion());
}

TEST(AccountBookTest, RefusesMalformedLinesNamingTheLine) {
    const char* const malformed[] = {
        "account lonely\n",    "account a b id=0\n", "account a b id=7\naccount c d id=7\n",
        "account a b shiny\n", "guests maybe\n",     "account a b\naccount a c\n",
        "teleport now\n"};
    for (const char* text : malformed) {
        std::istringstream file(text);
        try {
            CAccountBook::parse(file);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string::npos, std::string(error.what()).find("line")) << error.what();
        }
    }
}

} // namespace
