// Wire form and descriptors of the frequency-locks messages, extensions and service, on
// protoc's own classes.

#include "tests/Extensions/ExtensionSchemaSupport.h"

#include "AddFrequencyKeyRequest.pb.h"
#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard.pb.h"
#include "BroadcastNodeAttributesPinBoard_LockedFrequency.pb.h"
#include "FrequencyKeyRequestArguments.pb.h"
#include "FrequencyKeyRequestStatus.pb.h"
#include "FrequencyKeyState.pb.h"
#include "FrequencyKeyStatus.pb.h"
#include "FrequencyLockStatus.pb.h"
#include "FrequencyLocksRootCause.pb.h"
#include "GandryClientFrequencyLocksService.pb.h"
#include "GetFrequencyKeysResponse.pb.h"
#include "GetFrequencyLockingStateResponse.pb.h"
#include "LockedFrequencyNodeAttributes.pb.h"
#include "LockedFrequencyRequest.pb.h"
#include "RevokeFrequencyKeyRequest.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "SendLockedFrequencyAnnouncementRequest.pb.h"
#include "SetFrequencyLockingStateRequest.pb.h"

using namespace SchemaTest;

namespace {

// Fills all five fields of a key, so two golden cases can share it and vary only the state and the
// last-use date. The date given, 3000000000, is above the int32 maximum, so it checks that the
// field is written as an unsigned varint: five bytes, 80 BC C1 96 0B, never a ten-byte negative.
// The order of the setters here does not matter, because the encoder writes fields in number
// order: frequency 1, name 2, state 3, then the dates 8 and 9.
void fillKey(FrequencyKeyState& key, FrequencyKeyStatus state, uint32_t lastUsed) {
    key.set_date_last_used(lastUsed);
    key.set_date_given(3000000000u);
    key.set_state(state);
    key.set_participant_name("p");
    key.set_frequency(100);
}

// Builds any message type M that has both a frequency setter and a participant_name setter, with
// frequency 100 and name "p". The add request and the revoke request share it, so both must encode
// to the same five bytes, 08 64 12 01 70.
template <typename M> MessagePtr frequencyAndName() {
    return make<M>([](auto& m) {
        m.set_frequency(100);
        m.set_participant_name("p");
    });
}

// Each case pairs a label, a builder that returns a fresh message, and the expected hex; spaces
// inside the hex only group the bytes of each field. Tags follow (field << 3) | wire type, so 08
// is field 1 as a varint and 12 is field 2 as length-delimited.
TEST(FrequencyLocksSchema, GoldenBytes) {
    // A case whose builder sets nothing, such as the terminate request, must encode to the empty
    // string.
    const GoldenCase cases[] = {
        {"a key with every field: keys 08 12 18 40 48, a date after 2038 stays unsigned",
         [] { return make<FrequencyKeyState>([](auto& m) { fillKey(m, FREQUENCY_KEY_RETURNED, 0); }); },
         "08 64  12 01 70  18 02  40 80 BC C1 96 0B  48 00"},
        {"a key list with its limit and no keys",
         [] { return make<GetFrequencyKeysResponse>([](auto& m) { m.set_keys_limit(10); }); }, "08 0A"},
        {"a key list",
         [] {
             // The key sits inside the list as field 2 with length 0F, which is the fifteen bytes
             // of a full key with state TAKEN (18 01) and last use 1 (48 01).
             return make<GetFrequencyKeysResponse>([](auto& m) {
                 m.set_keys_limit(10);
                 fillKey(*m.add_keys(), FREQUENCY_KEY_TAKEN, 1);
             });
         },
         "08 0A  12 0F 08 64 12 01 70 18 01 40 80 BC C1 96 0B 48 01"},
        {"the lock state",
         [] {
             // The empty private topic is set explicitly, so it is still written as 12 00: a
             // proto2 optional field is serialized when it is present, whatever its value.
             return make<GetFrequencyLockingStateResponse>([](auto& m) {
                 m.set_lock_status(FREQUENCY_LOCKED);
                 m.set_private_topic("");
             });
         },
         "08 02 12 00"},
        {"a lock change with only the frequency",
         [] { return make<SetFrequencyLockingStateRequest>([](auto& m) { m.set_frequency(100); }); },
         "08 64"},
        {"a lock change that locks",
         [] {
             // Locking writes the status as field 2 with value 2 (10 02), after the frequency; the
             // case above leaves it unset and so drops those two bytes.
             return make<SetFrequencyLockingStateRequest>([](auto& m) {
                 m.set_frequency(100);
                 m.set_lock_status(FREQUENCY_LOCKED);
             });
         },
         "08 64 10 02"},
        {"frequency 100", [] { return make<LockedFrequencyRequest>([](auto& m) { m.set_frequency(100); }); },
         "08 64"},
        {"the frequency here is int32: -100 takes ten bytes",
         [] { return make<LockedFrequencyRequest>([](auto& m) { m.set_frequency(-100); }); },
         "08 9C FF FF FF FF FF FF FF FF 01"},
        {"give a key", frequencyAndName<AddFrequencyKeyRequest>, "08 64 12 01 70"},
        {"revoke a key", frequencyAndName<RevokeFrequencyKeyRequest>, "08 64 12 01 70"},
        {"an announcement",
         [] {
             // The message string is written as raw bytes, so "hi" becomes length 02 followed by
             // 68 69.
             return make<SendLockedFrequencyAnnouncementRequest>([](auto& m) {
                 m.set_frequency(100);
                 m.set_message("hi");
             });
         },
         "08 64 12 02 68 69"},
        {"ask for a key with a recording",
         [] { return make<FrequencyKeyWithRecordingRequest>([](auto& m) { m.set_frequency(100); }); },
         "08 64"},
        {"end the key-request recording",
         [] { return make<TerminateKeyRequestRecordingRequest>([](auto&) {}); }, ""},
        {"where the key-request recording goes",
         [] {
             // The address is a nested message written as field 2 with four bytes (ip 1, port 2),
             // placed between the frequency and the time limit; the time limit 30 encodes as 1E.
             return make<FrequencyKeyWithRecordingResponse>([](auto& m) {
                 m.set_frequency(100);
                 m.mutable_broadcast_address()->set_ip_address(1);
                 m.mutable_broadcast_address()->set_port(2);
                 m.set_time_limit(30);
             });
         },
         "08 64  12 04 08 01 10 02  18 1E"},
        {"name a key request",
         [] {
             // This request names the participant through participant_username, yet it uses the
             // same field 2 and gives the same bytes as the requests that carry a name.
             return make<FrequencyKeyRequest>([](auto& m) {
                 m.set_frequency(100);
                 m.set_participant_username("p");
             });
         },
         "08 64 12 01 70"},
        {"list the key requests of a frequency",
         [] { return make<GetFrequencyKeyRequestsRequests>([](auto& m) { m.set_frequency(100); }); },
         "08 64"},
        {"no key requests", [] { return make<GetFrequencyKeyRequestsResponse>([](auto&) {}); }, ""},
        {"a key request entry: field 16 takes the two-byte key 80 01",
         [] {
             // The entry is field 1 of the response (0A) and is ten bytes long. last_updated_time
             // is field 16, whose tag (16 << 3) = 128 no longer fits in seven bits and takes the
             // two bytes 80 01. It is written last because it has the highest number.
             return make<GetFrequencyKeyRequestsResponse>([](auto& m) {
                 auto& e = *m.add_entries();
                 e.set_last_updated_time(5);
                 e.set_status(FREQUENCY_KEY_REQUEST_IGNORED);
                 e.set_participant_username("p");
                 e.set_frequency(100);
             });
         },
         "0A 0A  08 64 12 01 70 18 02 80 01 05"},
        {"the no-key root cause",
         [] {
             return make<RpcRemoteExceptionPinBoard>([](auto& m) {
                 // The extension is numbered 2017, so its length-delimited tag (2017 << 3) | 2 =
                 // 16138 becomes the varint 8A 7E. A four-byte payload follows: cause 1 (08 01)
                 // and target 120 (10 78).
                 auto& data = *m.MutableExtension(frequency_locks_root_cause_data);
                 data.set_root_cause(FREQUENCY_LOCKS_NO_KEY);
                 data.set_target_frequency(120);
             });
         },
         "8A 7E 04 08 01 10 78"},
        {"a locked frequency's node attributes",
         [] {
             return make<BroadcastNodeAttributes>([](auto& m) {
                 // The pin board is field 32 of the attributes, with tag 82 02 and six bytes.
                 // Inside it, extension 4018 takes the three-byte tag 92 FB 01, followed by a
                 // two-byte payload that holds locking status 2.
                 m.mutable_pin_board()
                     ->MutableExtension(broadcast_node_attributes_pin_board_locked_frequency)
                     ->set_locking_status(FREQUENCY_LOCKED);
             });
         },
         "82 02 06 92 FB 01 02 08 02"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

// Each decode case gives a label, a default instance whose type the bytes are read as, the hex,
// and a flag that is false wherever the label says the bytes are unreadable or lack a field. It
// can also give a check; several false cases carry checks, so those checks look at the fields that
// were read even though required ones are missing.
TEST(FrequencyLocksSchema, Decoding) {
    const auto& keys = GetFrequencyKeysResponse::default_instance();
    const auto& lockState = GetFrequencyLockingStateResponse::default_instance();
    const DecodeCase cases[] = {
        {"one key without its last use makes the whole list unreadable", keys,
         "08 0A  12 09 08 64 12 01 70 18 01 40 05", false},
        {"a key list without its limit", keys, "", false},
        {"a lock state without the private topic", lockState, "08 02", false},
        {"lock status 3 is not mapped to either state", lockState, "12 00  08 03", false,
         [](const auto& m) {
             // Status 3 is not a value of the enum, so proto2 leaves the field unset and keeps the
             // raw varint under field 1 among the unknown fields. The private topic is written
             // first here, which shows that field order on the wire does not matter.
             EXPECT_FALSE(as<GetFrequencyLockingStateResponse>(m).has_lock_status());
             EXPECT_EQ(unknownVarint(m, 1), 3u);
         }},
        {"an empty lock state reads unlocked", lockState, "", false,
         [](const auto& m) {
             // With no bytes at all, the enum getter falls back to the first declared value,
             // FREQUENCY_UNLOCKED (1), even though the flag marks the bytes as incomplete.
             EXPECT_EQ(as<GetFrequencyLockingStateResponse>(m).lock_status(), FREQUENCY_UNLOCKED);
         }},
        {"an empty key reads taken", FrequencyKeyState::default_instance(), "", false,
         [](const auto& m) { EXPECT_EQ(as<FrequencyKeyState>(m).state(), FREQUENCY_KEY_TAKEN); }},
        {"in a lock change an unknown status simply stays absent",
         SetFrequencyLockingStateRequest::default_instance(), "08 64  10 03", true,
         [](const auto& m) { EXPECT_FALSE(as<SetFrequencyLockingStateRequest>(m).has_lock_status()); }},
        {"a key request entry with status 3 is incomplete and reads pending",
         FrequencyKeyRequestEntry::default_instance(), "08 64 12 01 70 80 01 05  18 03", false,
         [](const auto& m) {
             // The last-updated time (80 01 05) comes before the status on the wire. Status 3 is
             // unknown, so the status counts as missing and the getter returns the first value,
             // PENDING. The next case places this same entry after a complete one, and the whole
             // list is refused.
             const auto& e = as<FrequencyKeyRequestEntry>(m);
             EXPECT_FALSE(e.has_status());
             EXPECT_EQ(e.status(), FREQUENCY_KEY_REQUEST_PENDING);
             EXPECT_EQ(unknownVarint(m, 3), 3u);
         }},
        {"and the list that holds it is rejected whole", GetFrequencyKeyRequestsResponse::default_instance(),
         "0A 0A 08 64 12 01 70 18 01 80 01 05  0A 0A 08 64 12 01 70 80 01 05 18 03", false},
        {"a recording answer without time limit", FrequencyKeyWithRecordingResponse::default_instance(),
         "08 64 12 04 08 01 10 02", false},
        {"a recording answer whose address lacks the port",
         FrequencyKeyWithRecordingResponse::default_instance(), "08 64 12 02 08 01 18 1E", false},
        {"root cause 2 is not a cause: unknown, and the cause reads as the default no-key",
         RpcRemoteExceptionPinBoard::default_instance(), "8A 7E 04 10 78 08 02", false,
         [](const auto& m) {
             // The target (10 78) comes before the cause (08 02) in the payload. Cause 2 is
             // unknown, so has_root_cause is false and the getter gives NO_KEY, the only declared
             // value, while the extension itself still counts as present.
             const auto& board = as<RpcRemoteExceptionPinBoard>(m);
             ASSERT_TRUE(board.HasExtension(frequency_locks_root_cause_data));
             const auto& data = board.GetExtension(frequency_locks_root_cause_data);
             EXPECT_FALSE(data.has_root_cause());
             EXPECT_EQ(data.root_cause(), FREQUENCY_LOCKS_NO_KEY);
             EXPECT_EQ(data.target_frequency(), 120u);
         }},
        {"locking status 3 stays unknown and reads unlocked", BroadcastNodeAttributes::default_instance(),
         "82 02 06 92 FB 01 02 08 03", false,
         [](const auto& m) {
             // GetExtension on the nested pin board reads the locked-frequency attributes. Their
             // unknown status 3 sits in the unknown fields, so the getter falls back to
             // FREQUENCY_UNLOCKED.
             const auto& lock = as<BroadcastNodeAttributes>(m).pin_board().GetExtension(
                 broadcast_node_attributes_pin_board_locked_frequency);
             EXPECT_FALSE(lock.has_locking_status());
             EXPECT_EQ(lock.locking_status(), FREQUENCY_UNLOCKED);
         }},
    };
    for (const auto& c : cases)
        checkDecode(c);
}

// A change of a frequency's attributes is merged into the held ones: an extension present on
// both sides is merged field by field, and a change without it keeps it.
TEST(FrequencyLocksSchema, NodeAttributeChangesMergeTheLockExtension) {
    // Reads the lock extension from the attributes' pin board. When the pin board or the extension
    // is absent, GetExtension yields the default instance, so the getters still return defaults.
    const auto& lockOf = [](const BroadcastNodeAttributes& a) -> const LockedFrequencyNodeAttributes& {
        return a.pin_board().GetExtension(broadcast_node_attributes_pin_board_locked_frequency);
    };
    BroadcastNodeAttributes held;
    // The held attributes start locked (08 02) with key requests allowed (10 01), inside a
    // four-byte extension payload.
    ASSERT_TRUE(held.ParseFromString(bytes("82 02 08 92 FB 01 04 08 02 10 01")));
    ASSERT_EQ(lockOf(held).locking_status(), FREQUENCY_LOCKED);

    BroadcastNodeAttributes topicOnly;
    // topicOnly carries topic "t" and an empty pin board (82 02 00). The pin board is present but
    // holds no lock extension.
    ASSERT_TRUE(topicOnly.ParseFromString(bytes("12 01 74  82 02 00")));
    // MergeFrom copies the topic and merges the two pin boards. topicOnly's board has no
    // extension, so both lock fields survive.
    held.MergeFrom(topicOnly);
    EXPECT_EQ(held.topic(), "t");
    EXPECT_TRUE(lockOf(held).allow_key_requests());
    EXPECT_EQ(lockOf(held).locking_status(), FREQUENCY_LOCKED);

    BroadcastNodeAttributes unlock;
    // This change sets only locking_status 1. Merging overwrites the status and leaves
    // allow_key_requests as it was, because the change does not set it.
    ASSERT_TRUE(unlock.ParseFromString(bytes("82 02 06 92 FB 01 02 08 01")));
    held.MergeFrom(unlock);
    EXPECT_EQ(lockOf(held).locking_status(), FREQUENCY_UNLOCKED);
    EXPECT_TRUE(lockOf(held).allow_key_requests());

    // A change that carries only the key-request flag lacks the required lock status, so the
    // RPC layer's full parse refuses it; merged by hand it keeps the held status.
    BroadcastNodeAttributes flagOnly;
    EXPECT_FALSE(flagOnly.ParseFromString(bytes("82 02 06 92 FB 01 02 10 00")));
    ASSERT_TRUE(flagOnly.ParsePartialFromString(bytes("82 02 06 92 FB 01 02 10 00")));
    // The explicit 10 00 sets the flag with presence, so merging turns allow_key_requests off
    // while the held UNLOCKED status stays.
    held.MergeFrom(flagOnly);
    EXPECT_EQ(lockOf(held).locking_status(), FREQUENCY_UNLOCKED);
    EXPECT_FALSE(lockOf(held).allow_key_requests());
    // The serialized result shows the final state in field order: the topic (field 2) comes before
    // the pin board (field 32), whose extension now holds status 1 and flag 0.
    EXPECT_EQ(hex(held.SerializeAsString()), "12 01 74 82 02 08 92 FB 01 04 08 01 10 00");
}

// Methods are listed with their input and output type names. removeFrequencyKey reuses the revoke
// request type, and each method that returns nothing names RpcVoid.
TEST(FrequencyLocksSchema, Service) {
    checkService("GandryClientFrequencyLocksService",
                 {
                     {"getFrequencyLockingState", "RpcVoid", "GetFrequencyLockingStateResponse"},
                     {"setFrequencyLockingState", "SetFrequencyLockingStateRequest", "RpcVoid"},
                     {"getFrequencyOwnerKeys", "LockedFrequencyRequest", "GetFrequencyKeysResponse"},
                     {"getFrequencyParticipantKeys", "RpcVoid", "GetFrequencyKeysResponse"},
                     {"addFrequencyKey", "AddFrequencyKeyRequest", "RpcVoid"},
                     {"revokeFrequencyKey", "RevokeFrequencyKeyRequest", "RpcVoid"},
                     {"removeFrequencyKey", "RevokeFrequencyKeyRequest", "RpcVoid"},
                     {"sendLockedFrequencyAnnouncement", "SendLockedFrequencyAnnouncementRequest", "RpcVoid"},
                     {"returnFrequencyKey", "LockedFrequencyRequest", "RpcVoid"},
                     {"requestKeyWithRecording", "FrequencyKeyWithRecordingRequest",
                      "FrequencyKeyWithRecordingResponse"},
                     {"terminateKeyRequestRecording", "TerminateKeyRequestRecordingRequest", "RpcVoid"},
                     {"ignoreKeyRequest", "FrequencyKeyRequest", "RpcVoid"},
                     {"acceptKeyRequest", "FrequencyKeyRequest", "RpcVoid"},
                     {"getKeyRequests", "GetFrequencyKeyRequestsRequests", "GetFrequencyKeyRequestsResponse"},
                 });
}

// STATE_INVALID is 16, which leaves a gap after 3 in the exception codes. The extension numbers
// 2017 and 4018 checked here are the ones whose tags appear in the golden bytes.
TEST(FrequencyLocksSchema, EnumerationsAndExtensions) {
    checkEnum("FrequencyKeyStatus", {{"FREQUENCY_KEY_TAKEN", 1}, {"FREQUENCY_KEY_RETURNED", 2}});
    checkEnum("FrequencyLockStatus", {{"FREQUENCY_UNLOCKED", 1}, {"FREQUENCY_LOCKED", 2}});
    checkEnum("FrequencyKeyRequestStatus",
              {{"FREQUENCY_KEY_REQUEST_PENDING", 1}, {"FREQUENCY_KEY_REQUEST_IGNORED", 2}});
    checkEnum("FrequencyLocksRootCause", {{"FREQUENCY_LOCKS_NO_KEY", 1}});
    checkEnum("GandryClientFrequencyLocksServiceExceptionCode.ExceptionCode",
              {{"UNAUTHORIZED", 1}, {"NOT_ALLOWED", 2}, {"NOT_AVAILABLE", 3}, {"STATE_INVALID", 16}});
    checkExtension({"frequency_locks_root_cause_data", 2017, "RpcRemoteExceptionPinBoard",
                    "FrequencyLocksRootCauseData"});
    checkExtension({"broadcast_node_attributes_pin_board_locked_frequency", 4018,
                    "BroadcastNodeAttributesPinBoard", "LockedFrequencyNodeAttributes"});
}

// Each row names a file, its package, its outer class name and its imports. The lock-state
// response is the one row in a different package.
TEST(FrequencyLocksSchema, Files) {
    const char* pkg = "com.orvane.zelk.frequencylocks";
    // A shared import list for the four request files whose only import is RpcOptions.proto.
    const std::vector<std::string> options{"RpcOptions.proto"};
    // Only the service file's row adds a GenericServices setting, Cc here; both friends services
    // use CcAndJava.
    const FileRow rows[] = {
        {"FrequencyKeyStatus.proto", pkg, "FrequencyKeyStatusProto", {}},
        {"FrequencyLockStatus.proto", pkg, "FrequencyLockStatusProto", {}},
        {"FrequencyKeyState.proto",
         pkg,
         "FrequencyKeyStateProto",
         {"RpcOptions.proto", "FrequencyKeyStatus.proto"}},
        {"GetFrequencyKeysResponse.proto",
         pkg,
         "GetFrequencyKeysResponseProto",
         {"RpcOptions.proto", "FrequencyKeyState.proto"}},
        {"GetFrequencyLockingStateResponse.proto",
         "com.orvane.zelk.core",
         "GetFrequencyLockingStateResponseProto",
         {"RpcOptions.proto", "FrequencyLockStatus.proto"}},
        {"SetFrequencyLockingStateRequest.proto",
         pkg,
         "SetFrequencyLockingStateRequestProto",
         {"RpcOptions.proto", "FrequencyLockStatus.proto"}},
        {"LockedFrequencyRequest.proto", pkg, "LockedFrequencyRequestProto", options},
        {"AddFrequencyKeyRequest.proto", pkg, "AddFrequencyKeyRequestProto", options},
        {"RevokeFrequencyKeyRequest.proto", pkg, "RevokeFrequencyKeyRequestProto", options},
        {"SendLockedFrequencyAnnouncementRequest.proto", pkg, "SendLockedFrequencyAnnouncementRequestProto",
         options},
        {"FrequencyKeyRequestStatus.proto", pkg, "FrequencyKeyRequestStatusProto", {}},
        {"FrequencyKeyRequestArguments.proto",
         pkg,
         "FrequencyKeyRequestArgumentsProto",
         {"RpcOptions.proto", "SocketAddress.proto", "FrequencyKeyRequestStatus.proto"}},
        {"FrequencyLocksRootCause.proto",
         pkg,
         "FrequencyLocksRootCauseProto",
         {"RpcRemoteExceptionPinBoard.proto", "RpcOptions.proto"}},
        {"LockedFrequencyNodeAttributes.proto",
         pkg,
         "LockedFrequencyNodeAttributesProto",
         {"RpcOptions.proto", "FrequencyLockStatus.proto"}},
        {"BroadcastNodeAttributesPinBoard_LockedFrequency.proto",
         pkg,
         "BroadcastNodeAttributesPinBoardProto",
         {"LockedFrequencyNodeAttributes.proto", "BroadcastNodeAttributesPinBoard.proto"}},
        {"GandryClientFrequencyLocksService.proto",
         pkg,
         "GandryClientFrequencyLocksServiceProto",
         {"RpcOptions.proto", "RpcVoid.proto", "GetFrequencyLockingStateResponse.proto",
          "SetFrequencyLockingStateRequest.proto", "GetFrequencyKeysResponse.proto",
          "LockedFrequencyRequest.proto", "AddFrequencyKeyRequest.proto", "RevokeFrequencyKeyRequest.proto",
          "SendLockedFrequencyAnnouncementRequest.proto", "FrequencyKeyRequestArguments.proto"},
         GenericServices::Cc},
    };
    for (const auto& row : rows)
        checkFile(row);
}

// Each listed message must report refcounted, and the exception-code holder must not.
TEST(FrequencyLocksSchema, WrapperOption) {
    for (const char* name :
         {"FrequencyKeyState", "GetFrequencyKeysResponse", "GetFrequencyLockingStateResponse",
          "SetFrequencyLockingStateRequest", "LockedFrequencyRequest", "AddFrequencyKeyRequest",
          "RevokeFrequencyKeyRequest", "SendLockedFrequencyAnnouncementRequest",
          "FrequencyKeyWithRecordingRequest", "TerminateKeyRequestRecordingRequest",
          "FrequencyKeyWithRecordingResponse", "FrequencyKeyRequest", "FrequencyKeyRequestEntry",
          "GetFrequencyKeyRequestsRequests", "GetFrequencyKeyRequestsResponse", "FrequencyLocksRootCauseData",
          "LockedFrequencyNodeAttributes"})
        EXPECT_TRUE(refcounted(name)) << name;
    EXPECT_FALSE(refcounted("GandryClientFrequencyLocksServiceExceptionCode"));
}

} // namespace
