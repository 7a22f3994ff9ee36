// Wire form of the socket address message, checked on protoc's own class.

#include "tests/Rpc/SchemaTestSupport.h"

#include "SocketAddress.pb.h"

using namespace SchemaTest;

namespace {

MessagePtr address(uint32_t ip, uint32_t port) {
    return make<SocketAddress>([=](auto& m) {
        m.set_ip_address(ip);
        m.set_port(port);
    });
}

TEST(SocketAddressSchema, GoldenBytes) {
    const GoldenCase cases[] = {
        // The first part of the dotted form is the most significant byte of the number.
        {"10.1.2.3 port 1250", [] { return address(10u << 24 | 1u << 16 | 2u << 8 | 3u, 1250); },
         "08 83 84 84 50 10 E2 09"},
        {"zeros are still written", [] { return address(0, 0); }, "08 00 10 00"},
        {"255.255.255.255 port 65535", [] { return address(0xFFFFFFFFu, 65535); },
         "08 FF FF FF FF 0F 10 FF FF 03"},
        // The message itself carries any 32-bit port; cutting it to 16 bits is the reader's job.
        {"port above 16 bits travels unchanged", [] { return address(1, 65536 + 1250); },
         "08 01 10 E2 89 04"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

TEST(SocketAddressSchema, BothFieldsAreRequired) {
    struct Case {
        const char* wire;
        bool parses;
    };
    for (Case c :
         {Case{"", false}, Case{"08 00", false}, Case{"10 E2 09", false}, Case{"10 E2 09 08 00", true}}) {
        SCOPED_TRACE(c.wire);
        SocketAddress message;
        EXPECT_EQ(message.ParseFromString(bytes(c.wire)), c.parses);
    }
}

TEST(SocketAddressSchema, TopLevelNameAndNoWrapperOption) {
    const auto* d = SocketAddress::descriptor();
    EXPECT_EQ(d->full_name(), "SocketAddress");
    EXPECT_EQ(d->file()->name(), "SocketAddress.proto");
    EXPECT_EQ(d->file()->dependency_count(), 0);
    EXPECT_EQ(d->file()->options().java_package(), "com.orvane.zelk.core");
    EXPECT_EQ(d->file()->options().java_outer_classname(), "SocketAddressProto");
    // No message option at all, so no reference-counted wrapper.
    EXPECT_EQ(d->options().ByteSizeLong(), 0u);
}

} // namespace
