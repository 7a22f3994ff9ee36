// Wire form and descriptors of the friends messages and services, on protoc's own classes.

#include "tests/Extensions/ExtensionSchemaSupport.h"

#include "ClientGandryFriendsService.pb.h"
#include "FetchFriendsResponse.pb.h"
#include "FriendEntry.pb.h"
#include "FriendEntryPinboard.pb.h"
#include "FriendRequest.pb.h"
#include "FriendStatus.pb.h"
#include "FriendUpdate.pb.h"
#include "FriendUpdateType.pb.h"
#include "GandryClientFriendsService.pb.h"

using namespace SchemaTest;

namespace {

// Builds an ADD update whose entry holds only a name and FRIEND_PENDING, status 1. Each such
// update encodes as 08 01 followed by the entry; it is used once on its own and twice inside a
// list.
void fillAddUpdate(FriendUpdate& update, const char* name) {
    update.set_update_type(FRIEND_UPDATE_ADD);
    update.mutable_entry()->set_name(name);
    update.mutable_entry()->set_status(FRIEND_PENDING);
}

// Each case gives a label, a builder and the expected hex; a message with nothing set encodes to
// nothing.
TEST(FriendsSchema, GoldenBytes) {
    const GoldenCase cases[] = {
        {"an empty friends list encodes to nothing", [] { return make<FetchFriendsResponse>([](auto&) {}); },
         ""},
        {"a friend request names the other user",
         [] { return make<FriendRequest>([](auto& m) { m.set_username("bob"); }); }, "0A 03 62 6F 62"},
        {"an entry with every field, written in number order",
         [] {
             // Fields are set in reverse order but written in number order: name 1, status 2 (03,
             // ACCEPTED), type 3 as a 16-byte string, online 8, id 9, frequency 10, dnd status 13
             // and pin board 16. The id 300 takes two varint bytes, AC 02, and the tag of field 16
             // also needs two bytes, 82 01.
             return make<FriendEntry>([](auto& m) {
                 // Calling mutable_pinboard alone marks the empty pin board present, which is why
                 // the bytes end with 82 01 00.
                 m.mutable_pinboard();
                 // The dnd status is a nested message written as 6A 02, holding whisper_dnd as its
                 // field 2 with the value 2 on the wire.
                 m.mutable_dnd_status()->set_whisper_dnd(DND_WHISPER_MUTE_FRIENDS);
                 m.set_frequency(120);
                 m.set_gandry_id(300);
                 m.set_online(true);
                 m.set_type("FRIEND_TYPE_ZELK");
                 m.set_status(FRIEND_ACCEPTED);
                 m.set_name("a");
             });
         },
         "0A 01 61  10 03  1A 10 46 52 49 45 4E 44 5F 54 59 50 45 5F 5A 45 4C 4B  40 01  48 AC 02  50 78"
         "  6A 02 10 02  82 01 00"},
        {"the frequency of a friend is int32: -1 takes ten bytes",
         [] {
             // An int32 field sign-extends a negative value to 64 bits before varint coding, so -1
             // takes ten bytes (nine FF, then 01) instead of one.
             return make<FriendEntry>([](auto& m) {
                 m.set_name("a");
                 m.set_frequency(-1);
             });
         },
         "0A 01 61  50 FF FF FF FF FF FF FF FF FF 01"},
        {"an added friend", [] { return make<FriendUpdate>([](auto& m) { fillAddUpdate(m, "bob"); }); },
         "08 01  12 07 0A 03 62 6F 62 10 01"},
        {"a friends list keeps its order",
         [] {
             // The two ADD updates, "b" then "a", stay in the order they were added as repeated
             // field 1, each nine bytes long.
             return make<FetchFriendsResponse>([](auto& m) {
                 fillAddUpdate(*m.add_update(), "b");
                 fillAddUpdate(*m.add_update(), "a");
             });
         },
         "0A 09 08 01 12 05 0A 01 62 10 01  0A 09 08 01 12 05 0A 01 61 10 01"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

// Each case reads the hex as the type of the given default instance. The flag is false where the
// label says the bytes do not parse, and a check, when present, runs on what was read.
TEST(FriendsSchema, Decoding) {
    const DecodeCase cases[] = {
        {"status 7 stays unknown, is written back, and the status reads FRIEND_PENDING",
         FriendEntry::default_instance(), "0A 01 61  10 07", true,
         [](const auto& m) {
             // Status is optional in an entry, so the unknown value 7 does not stop the parse. The
             // value is kept as an unknown varint under field 2, and the getter returns the first
             // declared value, FRIEND_PENDING.
             const auto& entry = as<FriendEntry>(m);
             EXPECT_FALSE(entry.has_status());
             EXPECT_EQ(entry.status(), FRIEND_PENDING);
             EXPECT_EQ(unknownVarint(entry, 2), 7u);
         }},
        {"update type 4 leaves the required field unset, so the notice does not parse",
         FriendUpdate::default_instance(), "12 00  08 04", false,
         [](const auto& m) {
             // Update type 4 is unknown and the update type is required, so the parse fails; the
             // raw 4 can still be found under field 1.
             EXPECT_FALSE(as<FriendUpdate>(m).has_update_type());
             EXPECT_EQ(unknownVarint(m, 1), 4u);
         }},
        {"an update without its entry does not parse", FriendUpdate::default_instance(), "08 02", false},
        {"a removal needs only the name", FriendUpdate::default_instance(), "08 03  12 03 0A 01 61", true,
         [](const auto& m) {
             // An update of type 3, REMOVE, whose entry holds only a name, parses, so the entry
             // needs nothing more. Status, online and frequency stay absent.
             const auto& entry = as<FriendUpdate>(m).entry();
             EXPECT_TRUE(entry.has_name());
             EXPECT_FALSE(entry.has_status() || entry.has_online() || entry.has_frequency());
         }},
        {"a change that carries online false but no id: only the present fields are flagged",
         FriendEntry::default_instance(), "0A 01 61  40 00", true,
         [](const auto& m) {
             // online false is sent explicitly, so has_online is true with the value false, which
             // tells a change to false apart from no change. The id and the frequency were not
             // sent and are not flagged.
             const auto& entry = as<FriendEntry>(m);
             EXPECT_TRUE(entry.has_online());
             EXPECT_FALSE(entry.online());
             EXPECT_FALSE(entry.has_gandry_id());
             EXPECT_FALSE(entry.has_frequency());
         }},
        {"an undeclared field 4 of an entry survives", FriendEntry::default_instance(), "0A 01 61  22 01 78",
         true, [](const auto& m) { EXPECT_EQ(unknownCount(m), 1); }},
        {"a pin board number that no linked extension declares survives", FriendEntry::default_instance(),
         "82 01 04 E0 D7 02 01", true,
         [](const auto& m) {
             // The pin board (field 16) holds the tag E0 D7 02, field 5500 as a varint, with value
             // 1. 5500 lies inside the pin board's extension range, but no linked extension
             // declares it, so it is kept as an unknown field.
             const auto& board = as<FriendEntry>(m).pinboard();
             EXPECT_EQ(unknownVarint(board, 5500), 1u);
         }},
        {"a friend request without user name does not parse", FriendRequest::default_instance(), "", false},
        {"one incomplete update makes the whole list unreadable", FetchFriendsResponse::default_instance(),
         "0A 04 08 01 12 00  0A 02 08 01", false},
    };
    for (const auto& c : cases)
        checkDecode(c);
}

// GandryClientFriendsService lists ten methods with their input and output names. Six of them take
// a FriendRequest, and the three whisper methods reuse the audio broadcast types.
TEST(FriendsSchema, Services) {
    checkService("GandryClientFriendsService",
                 {
                     {"fetchFriends", "RpcVoid", "FetchFriendsResponse"},
                     {"requestFriend", "FriendRequest", "RpcVoid"},
                     {"acceptFriend", "FriendRequest", "RpcVoid"},
                     {"removeFriend", "FriendRequest", "RpcVoid"},
                     {"blockFriend", "FriendRequest", "RpcVoid"},
                     {"unblockFriend", "FriendRequest", "RpcVoid"},
                     {"requestWhisper", "AudioBroadcastRequest", "AudioBroadcastResponse"},
                     {"releaseWhisper", "AudioBroadcastTerminateRequest", "RpcVoid"},
                     {"rejectWhisper", "AudioBroadcastRejectRequest", "RpcVoid"},
                     {"sendShoutout", "FriendRequest", "RpcVoid"},
                 });
    // The second service has a single method that carries a FriendUpdate and returns RpcVoid.
    checkService("ClientGandryFriendsService", {{"updateFriend", "FriendUpdate", "RpcVoid"}});
}

// The first service's exception codes skip values (1, 8, 9 and 16), and the second service's enum
// holds only STATE_INVALID, 16.
TEST(FriendsSchema, Enumerations) {
    checkEnum("FriendStatus", {{"FRIEND_PENDING", 1},
                               {"FRIEND_REQUESTED", 2},
                               {"FRIEND_ACCEPTED", 3},
                               {"FRIEND_DELETED", 4},
                               {"FRIEND_BLOCKED", 5},
                               {"FRIEND_NONE", 6}});
    checkEnum("FriendUpdateType",
              {{"FRIEND_UPDATE_ADD", 1}, {"FRIEND_UPDATE_UPDATE", 2}, {"FRIEND_UPDATE_REMOVE", 3}});
    checkEnum("GandryClientFriendsServiceExceptionCode.ExceptionCode", {{"UNAUTHORIZED", 1},
                                                                        {"PARTICIPANT_BUSY", 8},
                                                                        {"PARTICIPANT_AUDIO_INTERRUPTED", 9},
                                                                        {"STATE_INVALID", 16}});
    checkEnum("ClientGandryFriendsServiceExceptionCode.ExceptionCode", {{"STATE_INVALID", 16}});
}

// Each row gives a file, its package, its outer class name and its imports.
// FriendEntryPinboard.proto imports nothing, and the two service files add
// GenericServices::CcAndJava.
TEST(FriendsSchema, Files) {
    const char* pkg = "com.orvane.zelk.friends";
    const FileRow rows[] = {
        {"FriendStatus.proto", pkg, "FriendStatusProto", {}},
        {"FriendUpdateType.proto", pkg, "FriendUpdateTypeProto", {}},
        {"FriendEntryPinboard.proto", pkg, "FriendEntryPinboardProto", {}},
        {"FriendEntry.proto",
         pkg,
         "FriendEntryProto",
         {"RpcOptions.proto", "FriendStatus.proto", "ParticipantDndStatus.proto",
          "FriendEntryPinboard.proto"}},
        {"FriendRequest.proto", pkg, "FriendRequestProto", {"RpcOptions.proto"}},
        {"FriendUpdate.proto",
         pkg,
         "FriendUpdateProto",
         {"RpcOptions.proto", "FriendUpdateType.proto", "FriendEntry.proto"}},
        {"FetchFriendsResponse.proto",
         pkg,
         "FetchFriendsResponseProto",
         {"RpcOptions.proto", "FriendUpdate.proto"}},
        {"GandryClientFriendsService.proto",
         pkg,
         "GandryClientFriendsServiceProto",
         {"RpcOptions.proto", "RpcVoid.proto", "FetchFriendsResponse.proto", "AudioBroadcastRequest.proto",
          "AudioBroadcastResponse.proto", "AudioBroadcastTerminateRequest.proto",
          "AudioBroadcastRejectRequest.proto", "FriendRequest.proto"},
         GenericServices::CcAndJava},
        {"ClientGandryFriendsService.proto",
         pkg,
         "ClientGandryFriendsServiceProto",
         {"RpcVoid.proto", "FriendUpdate.proto"},
         GenericServices::CcAndJava},
    };
    for (const auto& row : rows)
        checkFile(row);
}

// The four message types must report refcounted; the pin board and both exception-code holders
// must not.
TEST(FriendsSchema, WrapperOptionAndPinBoardRange) {
    for (const char* name : {"FriendEntry", "FriendRequest", "FriendUpdate", "FetchFriendsResponse"})
        EXPECT_TRUE(refcounted(name)) << name;
    for (const char* name : {"FriendEntryPinboard", "GandryClientFriendsServiceExceptionCode",
                             "ClientGandryFriendsServiceExceptionCode"})
        EXPECT_FALSE(refcounted(name)) << name;

    // The pin board only holds extensions: it has no fields of its own and one range whose end is
    // exclusive, so extension numbers 5001 to 6000 are allowed.
    const auto* board = FriendEntryPinboard::descriptor();
    ASSERT_EQ(board->extension_range_count(), 1);
    EXPECT_EQ(board->extension_range(0)->start, 5001);
    EXPECT_EQ(board->extension_range(0)->end, 6001);
    EXPECT_EQ(board->field_count(), 0);
}

} // namespace
