// Wire form and descriptors of the ban-list messages, root cause and service, on protoc's own
// classes.

#include "tests/Extensions/ExtensionSchemaSupport.h"

#include "FrequencyBanListRootCause.pb.h"
#include "FrequencyBanParticipant.pb.h"
#include "FrequencyUnbanParticipant.pb.h"
#include "GandryClientFrequencyBanListService.pb.h"
#include "GetFrequencyBanList.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"

using namespace SchemaTest;

namespace {

// Each case pairs a builder, which returns the message it fills, with hex text for that message's
// wire bytes.
TEST(FrequencyBanListSchema, GoldenBytes) {
    // The response with no bans is listed with empty hex, since a message with no fields set
    // serializes to zero bytes.
    const GoldenCase cases[] = {
        {"ban participant 300",
         [] { return make<FrequencyBanParticipantRequest>([](auto& m) { m.set_gandry_id(300); }); },
         "08 AC 02"},
        {"lift the ban of bob, by name",
         [] { return make<FrequencyUnbanParticipantRequest>([](auto& m) { m.set_username("bob"); }); },
         "0A 03 62 6F 62"},
        {"a frequency without bans", [] { return make<GetFrequencyBanListResponse>([](auto&) {}); }, ""},
        {"one ban",
         [] {
             // add_entries appends one entry to the list and returns it for filling.
             return make<GetFrequencyBanListResponse>([](auto& m) {
                 auto& e = *m.add_entries();
                 e.set_username("b");
                 // This value is above 2147483647, the signed 32-bit maximum.
                 e.set_date_added(3000000000u);
                 e.set_date_last_used(1);
             });
         },
         "0A 0B 0A 01 62 10 80 BC C1 96 0B 18 01"},
        {"the banned root cause of a refused tune",
         [] {
             // The root cause is written through MutableExtension on the pin board, so these bytes
             // are the extension as it sits inside a refusal's pin board.
             return make<RpcRemoteExceptionPinBoard>([](auto& m) {
                 auto& data = *m.MutableExtension(frequency_ban_list_root_cause_data);
                 data.set_root_cause(FREQUENCY_BAN_LIST_BANNED);
                 data.set_target_frequency(120);
             });
         },
         "82 7E 04 08 01 10 78"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

// Each DecodeCase gives a prototype of the type to parse, hex input and a flag. Some cases also
// give a check that is run on the parsed message.
TEST(FrequencyBanListSchema, Decoding) {
    const auto& board = RpcRemoteExceptionPinBoard::default_instance();
    const DecodeCase cases[] = {
        {"a ban without its last use makes the list unreadable",
         GetFrequencyBanListResponse::default_instance(), "0A 05 0A 01 62 10 01", false},
        {"a root cause without target frequency reads 0", board, "82 7E 02 08 01", true,
         [](const auto& m) {
             // as<> views the parsed message as the pin-board type, so the extension accessor can
             // be used on it.
             const auto& data =
                 as<RpcRemoteExceptionPinBoard>(m).GetExtension(frequency_ban_list_root_cause_data);
             // Absent and zero can be told apart only through has_target_frequency, because the
             // getter reads 0 either way.
             EXPECT_FALSE(data.has_target_frequency());
             EXPECT_EQ(data.target_frequency(), 0u);
         }},
        {"root cause 2 stays unknown and reads as banned", board, "82 7E 04 10 78 08 02", false,
         [](const auto& m) {
             const auto& data =
                 as<RpcRemoteExceptionPinBoard>(m).GetExtension(frequency_ban_list_root_cause_data);
             // 2 is not a value of FrequencyBanListRootCause, so under proto2 the parser moves it
             // to the unknown fields instead of setting root_cause.
             EXPECT_FALSE(data.has_root_cause());
             // An unset enum reads as its first value, FREQUENCY_BAN_LIST_BANNED. That is the
             // enumeration's only value, per the check further down, so a reader that skips
             // has_root_cause would take this refusal as banned.
             EXPECT_EQ(data.root_cause(), FREQUENCY_BAN_LIST_BANNED);
             // The 2 stays under field number 1 among the unknown fields and is written back if
             // the message is serialized again.
             EXPECT_EQ(unknownVarint(data, 1), 2u);
         }},
    };
    for (const auto& c : cases)
        checkDecode(c);
}

// Checks the three methods in order, each with its input and output message names.
TEST(FrequencyBanListSchema, ServiceEnumerationsAndExtension) {
    checkService("GandryClientFrequencyBanListService",
                 {
                     {"ban", "FrequencyBanParticipantRequest", "RpcVoid"},
                     {"unban", "FrequencyUnbanParticipantRequest", "RpcVoid"},
                     {"getList", "RpcVoid", "GetFrequencyBanListResponse"},
                 });
    checkEnum(
        "GandryClientFrequencyBanListServiceExceptionCode.ExceptionCode",
        {{"UNAUTHORIZED", 1}, {"LIST_FULL", 2}, {"DUPLICATE", 3}, {"NOT_FOUND", 4}, {"STATE_INVALID", 16}});
    checkEnum("FrequencyBanListRootCause", {{"FREQUENCY_BAN_LIST_BANNED", 1}});
    // The extension must be number 2016 on RpcRemoteExceptionPinBoard with a
    // FrequencyBanListRootCauseData payload. The registration test reads it back under that
    // number.
    checkExtension({"frequency_ban_list_root_cause_data", 2016, "RpcRemoteExceptionPinBoard",
                    "FrequencyBanListRootCauseData"});
}

// Each FileRow lists a proto file, its package, a name and its imports. Only the service file adds
// GenericServices::Cc.
TEST(FrequencyBanListSchema, Files) {
    const char* pkg = "com.orvane.zelk.frequencybanlist";
    const FileRow rows[] = {
        {"FrequencyBanListRootCause.proto",
         pkg,
         "FrequencyBanListRootCauseProto",
         {"RpcRemoteExceptionPinBoard.proto", "RpcOptions.proto"}},
        {"FrequencyBanParticipant.proto", pkg, "FrequencyBanListParticipantProto", {"RpcOptions.proto"}},
        {"FrequencyUnbanParticipant.proto", pkg, "FrequencyUnbanParticipantProto", {"RpcOptions.proto"}},
        {"GetFrequencyBanList.proto", pkg, "GetFrequencyBanListProto", {"RpcOptions.proto"}},
        {"GandryClientFrequencyBanListService.proto",
         pkg,
         "GandryClientFrequencyBanListServiceProto",
         {"RpcOptions.proto", "RpcVoid.proto", "FrequencyBanParticipant.proto",
          "FrequencyUnbanParticipant.proto", "GetFrequencyBanList.proto"},
         GenericServices::Cc},
    };
    for (const auto& row : rows)
        checkFile(row);
    // All five message types must report refcounted, while the exception-code wrapper checked next
    // must not.
    for (const char* name :
         {"FrequencyBanListRootCauseData", "FrequencyBanParticipantRequest",
          "FrequencyUnbanParticipantRequest", "FrequencyBanListEntry", "GetFrequencyBanListResponse"})
        EXPECT_TRUE(refcounted(name)) << name;
    EXPECT_FALSE(refcounted("GandryClientFrequencyBanListServiceExceptionCode"));
}

} // namespace
