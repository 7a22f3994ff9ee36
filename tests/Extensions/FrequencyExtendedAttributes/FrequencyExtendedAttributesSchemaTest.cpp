// Wire form and descriptors of the extended-attributes messages, extensions and service, on
// protoc's own classes.

#include "tests/Extensions/ExtensionSchemaSupport.h"

#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard.pb.h"
#include "BroadcastNodeAttributesPinBoard_FrequencyExtendedAttributes.pb.h"
#include "BroadcastNodeExtendedAttributes.pb.h"
#include "ClientFrequencyExtendedAttributesService.pb.h"
#include "GetFrequencyExtendedAttributes.pb.h"
#include "GlobalGetChannels.pb.h"
#include "GlobalGetChannelsResponse_FrequencyExtendedAttributes.pb.h"
#include "SetFrequencyExtendedAttributes.pb.h"

using namespace SchemaTest;

namespace {

// Each case builds one message and gives the hex its serialization must equal.
TEST(FrequencyExtendedAttributesSchema, GoldenBytes) {
    const GoldenCase cases[] = {
        {"saving empty keywords sends them present and empty",
         [] {
             // mutable_extended_attributes creates the nested message. Setting an empty string
             // still marks the field present, so proto2 writes it with zero length instead of
             // dropping it.
             return make<SetFrequencyExtendedAttributesRequest>([](auto& m) {
                 m.set_frequency(100);
                 m.mutable_extended_attributes()->set_search_keywords("");
             });
         },
         "08 64 12 02 22 00"},
        {"every extended attribute, in number order",
         [] {
             // The fields are set out of number order here. The expected bytes are in field-number
             // order because serialization follows field numbers, not the order of the calls.
             return make<BroadcastNodeExtendedAttributes>([](auto& m) {
                 m.set_search_keywords("k");
                 m.set_maturity_rating(3);
                 m.set_language("en");
                 m.set_open_for_nomination(true);
             });
         },
         "08 01 12 02 65 6E 18 03 22 01 6B"},
        {"ask for a frequency's attributes",
         [] { return make<GetFrequencyExtendedAttributesRequest>([](auto& m) { m.set_frequency(100); }); },
         "08 64"},
        {"a listing entry with its listing attributes in 3016",
         [] {
             // static_channel is set to false explicitly, so it is present and serialized even
             // though false. The extension's fields are then set in a different order than their
             // numbers.
             return make<GlobalChannelEntry>([](auto& m) {
                 m.set_frequency(100);
                 m.set_static_channel(false);
                 auto& ext = *m.MutableExtension(global_get_channels_response_frequency_extended_attributes);
                 ext.set_featured(true);
                 ext.set_language("en");
                 ext.set_popularity(7);
                 ext.set_maturity_rating(2);
             });
         },
         "08 64 10 00  C2 BC 01 0A 08 01 12 02 65 6E 18 07 20 02"},
        {"a frequency's language in the node pin board, extension 4016",
         [] {
             // mutable_pin_board creates the pin board inside the node attributes, so extension
             // 4016 sits one message level below the top.
             return make<BroadcastNodeAttributes>([](auto& m) {
                 m.mutable_pin_board()
                     ->MutableExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes)
                     ->set_language("en");
             });
         },
         "82 02 08 82 FB 01 04 12 02 65 6E"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

TEST(FrequencyExtendedAttributesSchema, Decoding) {
    // A single incomplete extension inside one entry is enough to make the whole listing
    // unreadable. A present but empty attributes message satisfies a get answer, while leaving it
    // out entirely is expected to fail.
    const DecodeCase cases[] = {
        {"a listing entry without the extension", GlobalChannelEntry::default_instance(), "08 64 10 01", true,
         [](const auto& m) {
             // Bytes with no extension field leave HasExtension false, and the entry still parses.
             EXPECT_FALSE(as<GlobalChannelEntry>(m).HasExtension(
                 global_get_channels_response_frequency_extended_attributes));
         }},
        {"one entry whose listing attributes lack featured makes the whole listing unreadable",
         GlobalGetChannelsResponse::default_instance(),
         "0A 04 08 64 10 01  0A 0A 08 65 10 00 C2 BC 01 02 18 05", false},
        {"an answer whose attributes hold nothing parses",
         GetFrequencyExtendedAttributesResponse::default_instance(), "0A 00", true},
        {"an answer without attributes does not", GetFrequencyExtendedAttributesResponse::default_instance(),
         "", false},
        {"a change without attributes is incomplete",
         SetFrequencyExtendedAttributesRequest::default_instance(), "08 64", false},
    };
    for (const auto& c : cases)
        checkDecode(c);
}

// A node change that carries only the keywords keeps the held language.
TEST(FrequencyExtendedAttributesSchema, NodeAttributeChangesMergeTheExtension) {
    BroadcastNodeAttributes held;
    // The held node attributes carry only the language in the extension.
    ASSERT_TRUE(held.ParseFromString(bytes("82 02 08 82 FB 01 04 12 02 65 6E")));
    BroadcastNodeAttributes change;
    ASSERT_TRUE(change.ParseFromString(bytes("82 02 07 82 FB 01 03 22 01 6B")));
    // MergeFrom merges nested messages, extensions included, field by field. Fields set in change
    // overwrite the held ones and unset fields keep the held values, so the language survives.
    held.MergeFrom(change);
    const auto& attributes =
        held.pin_board().GetExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes);
    EXPECT_EQ(attributes.language(), "en");
    EXPECT_EQ(attributes.search_keywords(), "k");
    // Re-serializing writes one extension holding both fields, in field-number order, with the
    // enclosing lengths grown to match.
    EXPECT_EQ(hex(held.SerializeAsString()), "82 02 0B 82 FB 01 07 12 02 65 6E 22 01 6B");
}

// getExtendedAttributes must stay in the service description even though the client has no call
// for it.
TEST(FrequencyExtendedAttributesSchema, ServiceEnumerationAndExtensions) {
    checkService("ClientFrequencyExtendedAttributesService",
                 {
                     {"getExtendedAttributes", "GetFrequencyExtendedAttributesRequest",
                      "GetFrequencyExtendedAttributesResponse"},
                     {"setExtendedAttributes", "SetFrequencyExtendedAttributesRequest", "RpcVoid"},
                 });
    checkEnum("ClientFrequencyExtendedAttributesServiceExceptionCode.ExceptionCode",
              {{"UNAUTHORIZED", 1}, {"STATE_INVALID", 16}});
    // The listing extension, 3016 on GlobalChannelEntry, has its own message type. The pin-board
    // extension, 4016, uses BroadcastNodeExtendedAttributes, the type the get and set files
    // import.
    checkExtension({"global_get_channels_response_frequency_extended_attributes", 3016, "GlobalChannelEntry",
                    "GlobalGetChannels_FrequencyExtendedAttributesExtension"});
    checkExtension({"broadcast_node_attributes_pin_board_frequency_extended_attributes", 4016,
                    "BroadcastNodeAttributesPinBoard", "BroadcastNodeExtendedAttributes"});
}

// Each row gives a file, its package, a name and its imports.
// BroadcastNodeExtendedAttributes.proto imports nothing, and only the service file adds
// GenericServices::Cc.
TEST(FrequencyExtendedAttributesSchema, Files) {
    const char* pkg = "com.orvane.zelk.frequencyextendedattributes";
    const FileRow rows[] = {
        {"GlobalGetChannelsResponse_FrequencyExtendedAttributes.proto",
         pkg,
         "GlobalGetChannelsResponse_FrequencyExtendedAttributesProto",
         {"GlobalGetChannels.proto"}},
        {"BroadcastNodeAttributesPinBoard_FrequencyExtendedAttributes.proto",
         pkg,
         "BroadcastNodeAttributesPinBoardProto",
         {"BroadcastNodeExtendedAttributes.proto", "BroadcastNodeAttributesPinBoard.proto"}},
        {"BroadcastNodeExtendedAttributes.proto", pkg, "BroadcastNodeExtendedAttributesProto", {}},
        {"GetFrequencyExtendedAttributes.proto",
         pkg,
         "GetFrequencyExtendedAttributesProto",
         {"RpcOptions.proto", "BroadcastNodeExtendedAttributes.proto"}},
        {"SetFrequencyExtendedAttributes.proto",
         pkg,
         "SetFrequencyExtendedAttributesProto",
         {"RpcOptions.proto", "BroadcastNodeExtendedAttributes.proto"}},
        {"ClientFrequencyExtendedAttributesService.proto",
         pkg,
         "ClientFrequencyExtendedAttributesServiceProto",
         {"RpcOptions.proto", "RpcVoid.proto", "GetFrequencyExtendedAttributes.proto",
          "SetFrequencyExtendedAttributes.proto"},
         GenericServices::Cc},
    };
    for (const auto& row : rows)
        checkFile(row);
    for (const char* name :
         {"GetFrequencyExtendedAttributesRequest", "GetFrequencyExtendedAttributesResponse",
          "SetFrequencyExtendedAttributesRequest"})
        EXPECT_TRUE(refcounted(name)) << name;
    // These two types and the exception-code wrapper must not be refcounted, unlike the request
    // and response messages above.
    for (const char* name :
         {"GlobalGetChannels_FrequencyExtendedAttributesExtension", "BroadcastNodeExtendedAttributes",
          "ClientFrequencyExtendedAttributesServiceExceptionCode"})
        EXPECT_FALSE(refcounted(name)) << name;
}

} // namespace
