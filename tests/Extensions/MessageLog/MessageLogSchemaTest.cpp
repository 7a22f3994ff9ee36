// Wire form and descriptors of the message-log messages and services, on protoc's own classes.

#include "tests/Extensions/ExtensionSchemaSupport.h"

#include "ClientGandryMessageLogService.pb.h"
#include "GandryClientMessageLogService.pb.h"
#include "GetParticipantMessageLog.pb.h"
#include "GetParticipantMessageLogStats.pb.h"
#include "ParticipantMessageLogAction.pb.h"
#include "ParticipantMessageLogDelete.pb.h"
#include "ParticipantMessageLogMarkRead.pb.h"
#include "ParticipantMessageLogType.pb.h"

using namespace SchemaTest;

namespace {

// A complete entry: every required field, no action.
const char* const kEntry = "08 07  10 E8 07  18 02  22 02 7B 7D  38 00";

// checkGolden serializes each built message and compares it with the hex. Under proto2 presence, a
// field that was set is written even when its value is zero, and a field never set is left out, as
// the first two cases show.
TEST(MessageLogSchema, GoldenBytes) {
    const GoldenCase cases[] = {
        {"the first page request writes both fields, also the zero offset",
         [] {
             return make<GetParticipantMessageLogRequest>([](auto& m) {
                 // This explicit zero is what puts the offset on the wire; without the call the
                 // field would be absent, as in the case with neither field set.
                 m.set_start_offset(0);
                 m.set_max_message_count(20);
             });
         },
         "08 00 10 14"},
        {"a page request with neither field is empty",
         [] { return make<GetParticipantMessageLogRequest>([](auto&) {}); }, ""},
        {"an empty page", [] { return make<GetParticipantMessageLogResponse>([](auto&) {}); }, ""},
        {"an offline whisper entry with every field",
         [] {
             return make<GetParticipantMessageLogResponse>([](auto& page) {
                 // add_messages appends a new entry to the repeated field; the reference fills it
                 // in place.
                 auto& m = *page.add_messages();
                 // Fields are set here in reverse field order. Serialization still writes them in
                 // ascending field-number order, which is the order the golden hex follows.
                 m.set_message_read(true);
                 m.set_action_arguments_json("[5]");
                 m.set_action(MESSAGE_LOG_ACTION_PLAYBACK_RECORDING);
                 m.set_body_json("{}");
                 m.set_type(MESSAGE_LOG_TYPE_OFFLINE_WHISPER);
                 m.set_timestamp(1000);
                 m.set_message_id(7);
             });
         },
         "0A 14  08 07  10 E8 07  18 10  22 02 7B 7D  28 08  32 03 5B 35 5D  38 01"},
        {"statistics",
         [] {
             return make<GetParticipantMessageLogStatsResponse>([](auto& m) { m.set_new_messages_count(3); });
         },
         "08 03"},
        {"a deletion",
         [] { return make<ParticipantMessageLogDeleteRequest>([](auto& m) { m.set_message_id(300); }); },
         "08 AC 02"},
        {"read marks with no entries",
         [] { return make<ParticipantMessageLogMarkReadRequest>([](auto&) {}); }, ""},
        {"one read mark",
         [] {
             return make<ParticipantMessageLogMarkReadRequest>([](auto& m) {
                 // Each read mark is a nested entry in a repeated field, so it is written
                 // length-delimited under field 1.
                 auto& e = *m.add_entries();
                 e.set_message_id(2);
                 e.set_message_read(true);
             });
         },
         "0A 04 08 02 10 01"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

// Each case parses the hex into the type of the given default instance and compares the message's
// completeness with the expected flag. Some cases then run an extra check on the parsed message.
TEST(MessageLogSchema, Decoding) {
    const auto& entry = ParticipantMessageLogEntry::default_instance();
    const auto& page = GetParticipantMessageLogResponse::default_instance();
    // IsInitialized checks nested messages recursively, so a page with one incomplete entry
    // reports as incomplete as a whole.
    const DecodeCase cases[] = {
        {"an entry without action and arguments is complete", entry, kEntry, true,
         [](const auto& m) { EXPECT_FALSE(as<ParticipantMessageLogEntry>(m).has_action()); }},
        {"without message_id", entry, "10 E8 07 18 02 22 02 7B 7D 38 00", false},
        {"without timestamp", entry, "08 07 18 02 22 02 7B 7D 38 00", false},
        {"without type", entry, "08 07 10 E8 07 22 02 7B 7D 38 00", false},
        {"without body_json", entry, "08 07 10 E8 07 18 02 38 00", false},
        {"without message_read", entry, "08 07 10 E8 07 18 02 22 02 7B 7D", false},
        {"type 6 is not a type: kept as unknown field 3, and the entry is incomplete", entry,
         "08 07 10 E8 07 22 02 7B 7D 38 00  18 06", false,
         [](const auto& m) {
             // Proto2 keeps an enum number it does not know among the unknown fields and leaves
             // the field unset. Because type is required, this makes the entry incomplete.
             EXPECT_FALSE(as<ParticipantMessageLogEntry>(m).has_type());
             EXPECT_EQ(unknownVarint(m, 3), 6u);
         }},
        {"action 2 is not an action: kept as unknown field 5, and the entry stays complete", entry,
         "08 07 10 E8 07 18 02 22 02 7B 7D 32 03 5B 35 5D 38 00  28 02", true,
         [](const auto& m) {
             // action is optional, so the same handling of an unknown value leaves the entry
             // complete, and action_arguments_json still parses.
             const auto& e = as<ParticipantMessageLogEntry>(m);
             EXPECT_FALSE(e.has_action());
             EXPECT_TRUE(e.has_action_arguments_json());
             EXPECT_EQ(unknownVarint(m, 5), 2u);
         }},
        {"one incomplete entry makes the whole page unreadable", page,
         "0A 0D 08 07 10 E8 07 18 02 22 02 7B 7D 38 00  0A 02 08 08", false},
        {"statistics without the count", GetParticipantMessageLogStatsResponse::default_instance(), "",
         false},
        {"a read mark without its state", ParticipantMessageLogMarkReadRequest::default_instance(),
         "0A 02 08 02", false},
        {"a deletion without id", ParticipantMessageLogDeleteRequest::default_instance(), "", false},
    };
    for (const auto& c : cases)
        checkDecode(c);
}

// checkService compares each service's methods, in declaration order, with their request and
// response type names.
TEST(MessageLogSchema, Services) {
    checkService("GandryClientMessageLogService",
                 {
                     {"getStats", "RpcVoid", "GetParticipantMessageLogStatsResponse"},
                     {"getMessages", "GetParticipantMessageLogRequest", "GetParticipantMessageLogResponse"},
                     {"markRead", "ParticipantMessageLogMarkReadRequest", "RpcVoid"},
                     {"deleteMessage", "ParticipantMessageLogDeleteRequest", "RpcVoid"},
                 });
    // The notice carries nothing in either direction; both its request and its response are
    // RpcVoid.
    checkService("ClientGandryMessageLogService", {{"messageReceived", "RpcVoid", "RpcVoid"}});
}

TEST(MessageLogSchema, Enumerations) {
    // The gaps here, 6 and 7 between 5 and 8, are why the decoding test uses 6 as a value that is
    // not a type.
    checkEnum("ParticipantMessageLogType", {{"MESSAGE_LOG_TYPE_SYSTEM", 1},
                                            {"MESSAGE_LOG_TYPE_SHOUTOUT", 2},
                                            {"MESSAGE_LOG_TYPE_FRIEND_REQUEST", 3},
                                            {"MESSAGE_LOG_TYPE_FRIEND_ACCEPT", 4},
                                            {"MESSAGE_LOG_TYPE_FRIEND_FACEBOOK_ADD", 5},
                                            {"MESSAGE_LOG_TYPE_CHANNEL_ANNOUNCEMENT", 8},
                                            {"MESSAGE_LOG_TYPE_CHANNEL_KEY_ACTION", 9},
                                            {"MESSAGE_LOG_TYPE_OFFLINE_WHISPER", 16}});
    // There is no zero-valued action, and 2 falls between the two values, which is why the
    // decoding test uses 2 as an unknown action.
    checkEnum("ParticipantMessageLogAction",
              {{"MESSAGE_LOG_ACTION_NONE", 1}, {"MESSAGE_LOG_ACTION_PLAYBACK_RECORDING", 8}});
    checkEnum("GandryClientMessageLogServiceExceptionCode.ExceptionCode",
              {{"UNAUTHORIZED", 1}, {"NOT_FOUND", 2}, {"STATE_INVALID", 16}});
    checkEnum("ClientGandryMessageLogServiceExceptionCode.ExceptionCode", {{"STATE_INVALID", 16}});
}

// Each row gives a proto file, its package, a class name and its imports in order. Only the two
// service files add which generic services they ask for.
TEST(MessageLogSchema, Files) {
    // All eight files share this one package.
    const char* pkg = "com.orvane.zelk.messagelog";
    const FileRow rows[] = {
        {"ParticipantMessageLogType.proto", pkg, "ParticipantMessageLogTypeProto", {}},
        {"ParticipantMessageLogAction.proto", pkg, "ParticipantMessageLogActionProto", {}},
        {"GetParticipantMessageLog.proto",
         pkg,
         "GetParticipantMessageLogRequestProto",
         {"RpcOptions.proto", "ParticipantMessageLogType.proto", "ParticipantMessageLogAction.proto"}},
        {"GetParticipantMessageLogStats.proto",
         pkg,
         "GetParticipantMessageLogStatsProto",
         {"RpcOptions.proto"}},
        {"ParticipantMessageLogMarkRead.proto",
         pkg,
         "ParticipantMessageLogMarkReadProto",
         {"RpcOptions.proto"}},
        {"ParticipantMessageLogDelete.proto", pkg, "ParticipantMessageLogDeleteProto", {"RpcOptions.proto"}},
        {"GandryClientMessageLogService.proto",
         pkg,
         "GandryClientMessageLogServiceProto",
         {"RpcOptions.proto", "RpcVoid.proto", "GetParticipantMessageLog.proto",
          "ParticipantMessageLogMarkRead.proto", "GetParticipantMessageLogStats.proto",
          "ParticipantMessageLogDelete.proto"},
         GenericServices::Cc},
        {"ClientGandryMessageLogService.proto",
         pkg,
         "ClientGandryMessageLogServiceProto",
         {"RpcOptions.proto", "RpcVoid.proto"},
         GenericServices::CcAndJava},
    };
    for (const auto& row : rows)
        checkFile(row);
}

// Messages that an rpc carries directly are expected to have the wrapper option. The entries
// nested inside them, and the exception-code message, are expected not to have it.
TEST(MessageLogSchema, WrapperOption) {
    for (const char* name : {"GetParticipantMessageLogRequest", "GetParticipantMessageLogResponse",
                             "GetParticipantMessageLogStatsResponse", "ParticipantMessageLogMarkReadRequest",
                             "ParticipantMessageLogDeleteRequest"})
        EXPECT_TRUE(refcounted(name)) << name;
    for (const char* name : {"ParticipantMessageLogEntry", "ParticipantMessageLogMarkReadRequestEntry",
                             "GandryClientMessageLogServiceExceptionCode"})
        EXPECT_FALSE(refcounted(name)) << name;
}

} // namespace
