#include "ThreadServices/CSocketAddress.h"
#include "QXThreads/CArgumentException.h"
#include "QXThreads/CNetworkSerializer.h"
#include "SocketAddress.pb.h"
#include "ThreadServices/CConnectionId.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

CSocketAddress addressOf(const std::string& ip, unsigned short port) {
    CSocketAddress address;
    address.setIp(ip);
    address.setPort(port);
    return address;
}

Bytes serialized(const CSocketAddress& address) {
    CNetworkSerializer serializer;
    address.serialize(serializer);
    return Bytes(serializer.getBuffer(), serializer.getBuffer() + serializer.getPosition());
}

TEST(CSocketAddressTest, PrintsAndSerialisesInWireOrder) {
    struct Case {
        CSocketAddress address;
        std::string text;
        uint32_t ip;
        Bytes bytes;
    } cases[] = {
        {CSocketAddress(), "(IP=0.0.0.0,port=0)", 0, {0, 0, 0, 0, 0, 0}},
        {addressOf("10.1.2.3", 1250),
         "(IP=10.1.2.3,port=1250)",
         167838211,
         {0x0A, 0x01, 0x02, 0x03, 0x04, 0xE2}},
        {addressOf("255.255.255.255", 65535),
         "(IP=255.255.255.255,port=65535)",
         0xFFFFFFFF,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {addressOf("127.0.0.1", 1), "(IP=127.0.0.1,port=1)", 0x7F000001, {0x7F, 0, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.address.toString());
        EXPECT_EQ(c.ip, c.address.getIp());
        EXPECT_EQ(c.bytes, serialized(c.address));

        Bytes bytes = c.bytes;
        CNetworkSerializer reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        CSocketAddress readBack;
        readBack.deserialize(reader);
        EXPECT_TRUE(readBack == c.address) << c.text;
    }
    EXPECT_EQ(1250, addressOf("10.1.2.3", 1250).getPort());
}

// The classic parser turns anything it cannot read into 255.255.255.255, a real address.
TEST(CSocketAddressTest, TextThatIsNoDottedAddressIsRefused) {
    for (const std::string text : {"gandry.example.com", "word", "", "10.1.2", "10.1.2.3.4", "256.1.1.1",
                                   "0x0A.1.2.3", " 10.1.2.3", "10.1.2.3:80"}) {
        CSocketAddress address = addressOf("10.1.2.3", 1250);
        try {
            address.setIp(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const QX_Common::CArgumentException& exception) {
            EXPECT_EQ(text, exception.getArgument());
        }
        EXPECT_EQ("(IP=10.1.2.3,port=1250)", address.toString()) << text;
    }
}

TEST(CSocketAddressTest, ConvertsToAndFromTheProtocolMessage) {
    SocketAddress message;
    message.set_ip_address(167838211);
    message.set_port(5000);
    CSocketAddress address(message);
    EXPECT_EQ("(IP=10.1.2.3,port=5000)", address.toString());

    SocketAddress filled;
    address.fillSocketAddress(filled);
    EXPECT_TRUE(filled.has_ip_address());
    EXPECT_TRUE(filled.has_port());
    EXPECT_EQ(167838211u, filled.ip_address());
    EXPECT_EQ(5000u, filled.port());

    std::string wire;
    addressOf("10.1.2.3", 1250).fillSocketAddress(filled);
    ASSERT_TRUE(filled.SerializeToString(&wire));
    EXPECT_EQ(std::string("\x08\x83\x84\x84\x50\x10\xE2\x09", 8), wire);

    // Only the low 16 bits of a port are a port; absent fields read as 0.
    message.set_port(65536 + 1250);
    EXPECT_EQ("(IP=10.1.2.3,port=1250)", CSocketAddress(message).toString());
    EXPECT_TRUE(CSocketAddress(SocketAddress()) == CSocketAddress());
}

TEST(CSocketAddressTest, EqualityIsByRecordAndOrderByStoredWords) {
    CSocketAddress a = addressOf("10.1.2.3", 1250);
    CSocketAddress b = addressOf("10.1.2.3", 1251);
    EXPECT_TRUE(a == addressOf("10.1.2.3", 1250));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    // Ports compare as the stored network-order halfwords: 1250 is E2 04 in memory.
    bool aFirst = uint16_t(htons(1250)) < uint16_t(htons(1251));
    EXPECT_EQ(aFirst, a < b);
    EXPECT_EQ(!aFirst, b < a);
    EXPECT_FALSE(a < a);

    CSocketAddress copy(a);
    EXPECT_TRUE(copy == a);
    EXPECT_EQ(1, copy.getRefCount());
    CSocketAddress* replica = a.replicate();
    EXPECT_TRUE(*replica == a);
    replica->refRelease();
}

TEST(CConnectionIdTest, PrintsItsKindIdAndAddress) {
    CConnectionId unset;
    EXPECT_EQ("(unset)", unset.toString());
    EXPECT_FALSE(unset.isSet());
    CConnectionId tcp(3, addressOf("10.1.2.3", 1250), ConnectionIdTypeTcp, 0);
    EXPECT_EQ("(type=tcp,id=3,remoteAddress=(IP=10.1.2.3,port=1250))", tcp.toString());
    EXPECT_TRUE(tcp.isSet());
    CConnectionId odd(4, CSocketAddress(), static_cast<TConnectionIdType>(7), 0);
    EXPECT_EQ("(type=undefined,id=4,remoteAddress=(IP=0.0.0.0,port=0))", odd.toString());
}

TEST(CConnectionIdTest, ComparesKindThenIdThenAddressButNotTheCallerReference) {
    CSocketAddress near = addressOf("10.1.2.3", 1250);
    CConnectionId first(3, near, ConnectionIdTypeTcp, 1);
    CConnectionId sameButCaller(3, near, ConnectionIdTypeTcp, 99);
    EXPECT_TRUE(first == sameButCaller);
    EXPECT_FALSE(first < sameButCaller);
    EXPECT_FALSE(sameButCaller < first);

    CConnectionId unset;
    for (const CConnectionId& tcp : {first, CConnectionId(0, CSocketAddress(), ConnectionIdTypeTcp, 0),
                                     CConnectionId(0xFFFFFFFF, near, ConnectionIdTypeTcp, -5)}) {
        EXPECT_TRUE(unset < tcp);
        EXPECT_FALSE(tcp < unset);
    }
    CConnectionId higherId(4, CSocketAddress(), ConnectionIdTypeTcp, 0);
    EXPECT_TRUE(first < higherId);
    CConnectionId otherAddress(3, addressOf("10.1.2.3", 1251), ConnectionIdTypeTcp, 1);
    EXPECT_NE(first < otherAddress, otherAddress < first);
    EXPECT_FALSE(first == otherAddress);

    CConnectionId copy;
    copy = first;
    EXPECT_TRUE(copy == first);
    EXPECT_EQ(1, copy.getCallerRef());
    EXPECT_EQ("(IP=10.1.2.3,port=1250)", copy.getRemoteAddress().toString());
}

} // namespace
