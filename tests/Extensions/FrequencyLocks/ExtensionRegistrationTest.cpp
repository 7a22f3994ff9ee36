// Every extension of the social and channel-management schemas is recognised when its carrier
// is parsed, in a program that names none of the extension files' symbols: only the whole
// linking of the schema libraries runs their registrations. The values are read through
// reflection alone for the same reason.

#include "tests/Extensions/ExtensionSchemaSupport.h"

#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard.pb.h"
#include "FriendEntryPinboard.pb.h"
#include "GlobalGetChannels.pb.h"
#include "RegisterAuthentication.pb.h"
#include "RegisterResponse.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"

using namespace SchemaTest;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

// Returns the fields that are set, as reflection sees them. ListFields includes the extensions the
// parser recognised and orders everything by field number, which the number check below relies on.
std::vector<const FieldDescriptor*> presentFields(const Message& message) {
    std::vector<const FieldDescriptor*> fields;
    message.GetReflection()->ListFields(message, &fields);
    return fields;
}

// Linear search of the present fields for an extension whose full name equals name. It returns
// null when none matches, including when the bytes were kept only as unknown fields.
const FieldDescriptor* extensionNamed(const Message& message, const char* name) {
    for (const auto* field : presentFields(message))
        if (field->is_extension() && field->full_name() == name)
            return field;
    return nullptr;
}

// The message an extension carries, read by reflection; null when the parse did not see it.
const Message* extensionMessage(const Message& carrier, const char* name) {
    const auto* field = extensionNamed(carrier, name);
    return field ? &carrier.GetReflection()->GetMessage(carrier, field) : nullptr;
}

// Reads a uint32 field by name through reflection, so no generated accessor of the extension's
// message type is named.
uint32_t uint32Field(const Message& message, const char* name) {
    return message.GetReflection()->GetUInt32(message, message.GetDescriptor()->FindFieldByName(name));
}

// The same lookup for an enum field, returning its number rather than an enum constant, which is
// why the tests compare against plain integers.
int enumField(const Message& message, const char* name) {
    return message.GetReflection()->GetEnumValue(message, message.GetDescriptor()->FindFieldByName(name));
}

// Three root-cause extensions from three different schemas share one pin board, and all must parse
// as known extensions.
TEST(SchemaExtensionRegistration, RootCausesInOnePinBoard) {
    const std::string wire = bytes("82 7E 04 08 01 10 78  8A 7E 04 08 01 10 07  90 7E 02");
    RpcRemoteExceptionPinBoard board;
    ASSERT_TRUE(board.ParseFromString(wire));
    // Zero unknown fields shows that each of the three numbers was registered at parse time. An
    // unregistered extension would be kept as unknown bytes.
    EXPECT_EQ(unknownCount(board), 0);

    std::vector<int> numbers;
    for (const auto* field : presentFields(board))
        numbers.push_back(field->number());
    // The numbers come out sorted because ListFields orders by field number.
    EXPECT_EQ(numbers, (std::vector<int>{2016, 2017, 2018}));

    const Message* banned = extensionMessage(board, "frequency_ban_list_root_cause_data");
    ASSERT_NE(banned, nullptr);
    EXPECT_EQ(enumField(*banned, "root_cause"), 1);
    EXPECT_EQ(uint32Field(*banned, "target_frequency"), 120u);
    const Message* noKey = extensionMessage(board, "frequency_locks_root_cause_data");
    ASSERT_NE(noKey, nullptr);
    EXPECT_EQ(enumField(*noKey, "root_cause"), 1);
    EXPECT_EQ(uint32Field(*noKey, "target_frequency"), 7u);
    const auto* facebook = extensionNamed(board, "facebook_root_cause");
    ASSERT_NE(facebook, nullptr);
    // This extension is an enum set directly on the board, not a message, so it is read from the
    // board itself.
    EXPECT_EQ(board.GetReflection()->GetEnumValue(board, facebook), 2);

    // Serialization writes the extensions in number order, which is the order the input bytes
    // already used.
    EXPECT_EQ(hex(board.SerializeAsString()), hex(wire));
}

// Two extensions from different schemas sit inside a pin board that is itself nested in the node
// attributes.
TEST(SchemaExtensionRegistration, FrequencyAttributesInADecodedNodePinBoard) {
    const std::string wire = bytes("82 02 0E  82 FB 01 04 12 02 65 6E  92 FB 01 02 08 02");
    BroadcastNodeAttributes attributes;
    ASSERT_TRUE(attributes.ParseFromString(wire));
    ASSERT_TRUE(attributes.has_pin_board());
    const auto& board = attributes.pin_board();
    EXPECT_EQ(unknownCount(board), 0);
    // Exactly two present fields, the two extensions, with nothing else set on the board.
    EXPECT_EQ(presentFields(board).size(), 2u);

    const Message* extended =
        extensionMessage(board, "broadcast_node_attributes_pin_board_frequency_extended_attributes");
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->GetReflection()->GetString(*extended,
                                                   extended->GetDescriptor()->FindFieldByName("language")),
              "en");
    const Message* locked = extensionMessage(board, "broadcast_node_attributes_pin_board_locked_frequency");
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(enumField(*locked, "locking_status"), 2);

    EXPECT_EQ(hex(attributes.SerializeAsString()), hex(wire));
}

// Each remaining carrier gets one case with its wire bytes and the extension that must be
// recognised in it.
TEST(SchemaExtensionRegistration, EveryOtherCarrier) {
    struct Case {
        const Message& prototype;
        const char* wire;
        const char* extension;
    };
    const Case cases[] = {
        {RegisterAuthentication::default_instance(), "08 00  C2 3F 03 0A 01 74",
         "register_authentication_facebook"},
        {RegisterResponse::default_instance(), "08 05 12 01 75  D2 3F 02 08 01",
         "register_response_facebook"},
        {FriendEntryPinboard::default_instance(), "C2 B9 02 04 0A 02 41 6C", "friend_entry_facebook"},
        {GlobalChannelEntry::default_instance(), "08 64 10 00  C2 BC 01 02 08 01",
         "global_get_channels_response_frequency_extended_attributes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        // New on the prototype makes an empty message of the same concrete type, held here by
        // MessagePtr.
        MessagePtr message(c.prototype.New());
        ASSERT_TRUE(message->ParseFromString(bytes(c.wire)));
        // No unknown fields, a present extension and identical re-serialized bytes together show
        // the extension was registered and fully read.
        EXPECT_EQ(unknownCount(*message), 0);
        EXPECT_NE(extensionNamed(*message, c.extension), nullptr);
        EXPECT_EQ(hex(message->SerializeAsString()), hex(bytes(c.wire)));
    }
}

} // namespace
