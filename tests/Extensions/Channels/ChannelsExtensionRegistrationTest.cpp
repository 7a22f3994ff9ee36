// The channel extensions register at start-up in a program that never names them: this
// program uses only the messages they extend, so only whole linking of the schema brings
// the extensions' registration in.

#include "tests/Rpc/SchemaTestSupport.h"

#include "AudioBroadcastPinboard.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "RegisterResponse.pb.h"

using namespace SchemaTest;
using google::protobuf::DescriptorPool;

namespace {

const std::string kNotice = "08 05 10 07 18 64 22 08 08 83 84 84 50 10 E2 09 ";

TEST(ChannelsExtensionRegistration, ExtensionsAreFoundByNumber) {
    struct Case {
        const google::protobuf::Descriptor* extended;
        int number;
        const char* name;
    };
    for (Case c : {Case{AudioBroadcastPinboard::descriptor(), 9002, "audio_broadcast_pinboard_channels"},
                   Case{RegisterResponse::descriptor(), 1017, "register_response_channels"}}) {
        const auto* ext = DescriptorPool::generated_pool()->FindExtensionByNumber(c.extended, c.number);
        ASSERT_NE(ext, nullptr) << c.name;
        EXPECT_EQ(ext->name(), c.name);
    }
}

TEST(ChannelsExtensionRegistration, RegisteredExtensionsAreCheckedWhenParsing) {
    struct Case {
        const char* name;
        std::function<MessagePtr()> make;
        std::string wire;
        bool parses;
    };
    auto notice = [] { return MessagePtr(new AudioBroadcastStartingRequest); };
    auto registration = [] { return MessagePtr(new RegisterResponse); };
    const Case cases[] = {
        // If the extension were not registered, these would be unrecognised fields and parse.
        {"notice whose channels attachment lacks its flag", notice, kNotice + "82 01 04 D2 B2 04 00", false},
        {"registration whose channels part lacks the codec", registration,
         "08 07 12 02 61 62 CA 3F 07 08 01 10 E7 07 18 64", false},
        {"complete channels attachment", notice, kNotice + "82 01 06 D2 B2 04 02 08 01", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make()->ParseFromString(bytes(c.wire)), c.parses);
    }

    AudioBroadcastStartingRequest complete;
    ASSERT_TRUE(complete.ParseFromString(bytes(kNotice + "82 01 06 D2 B2 04 02 08 01")));
    EXPECT_EQ(complete.pinboard().GetReflection()->GetUnknownFields(complete.pinboard()).field_count(), 0);
    EXPECT_EQ(hex(complete.SerializeAsString()), hex(bytes(kNotice + "82 01 06 D2 B2 04 02 08 01")));
}

} // namespace
