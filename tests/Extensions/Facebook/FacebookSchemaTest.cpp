// Wire form and descriptors of the Facebook messages, extensions and service, on protoc's own
// classes.

#include "tests/Extensions/ExtensionSchemaSupport.h"

#include "ClientFacebookService.pb.h"
#include "FacebookLinkFriends.pb.h"
#include "FacebookRootCause.pb.h"
#include "FacebookSwitchAuthentication.pb.h"
#include "FetchFriendsResponse.pb.h"
#include "FriendEntry.pb.h"
#include "FriendEntryPinboard_Facebook.pb.h"
#include "FriendUpdate.pb.h"
#include "RegisterAuthentication.pb.h"
#include "RegisterAuthentication_Facebook.pb.h"
#include "RegisterResponse.pb.h"
#include "RegisterResponse_FacebookExtension.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"

using namespace SchemaTest;

namespace {

// Spliced by adjacent string-literal concatenation into the expected wire of the friend-entry
// golden case and of the friend-entry decoding case, so both share exactly the same bytes.
#define FRIEND_TYPE_FACEBOOK "46 52 49 45 4E 44 5F 54 59 50 45 5F 46 41 43 45 42 4F 4F 4B"

// Each case pairs a description, a lambda that builds the message through make, and the hex
// expected for it; the loop at the end runs checkGolden on every case.
TEST(FacebookSchema, GoldenBytes) {
    const GoldenCase cases[] = {
        {"a Facebook sign-in: not anonymous, no name or password, the token in 1016",
         [] {
             return make<RegisterAuthentication>([](auto& m) {
                 // Set explicitly even though false is the default: proto2 writes a field once it
                 // is set, so the expected bytes start with it.
                 m.set_anonymous(false);
                 // MutableExtension creates the extension message in place on first use; its
                 // number, 1016, is checked in the Extensions test.
                 m.MutableExtension(register_authentication_facebook)->set_access_token("t");
             });
         },
         "08 00  C2 3F 03 0A 01 74"},
        {"a registration answer that says the account is linked",
         [] {
             return make<RegisterResponse>([](auto& m) {
                 m.set_gandry_id(5);
                 m.set_username("u");
                 // Both fields of the extension message must be set here; the decoding cases show
                 // that the extension without its linked flag makes the whole answer unreadable.
                 m.MutableExtension(register_response_facebook)->set_facebook_linked(true);
             });
         },
         "08 05 12 01 75  D2 3F 02 08 01"},
        {"root cause: no account for the Facebook identity",
         [] {
             return make<RpcRemoteExceptionPinBoard>([](auto& m) {
                 // An enum-typed extension is set by value through SetExtension, unlike the
                 // message-typed ones, which go through MutableExtension.
                 m.SetExtension(facebook_root_cause, FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND);
             });
         },
         "90 7E 02"},
        {"link friends with a token",
         [] { return make<FacebookLinkFriendsRequest>([](auto& m) { m.set_facebook_access_token("tok"); }); },
         "0A 03 74 6F 6B"},
        {"no Facebook friends matched", [] { return make<FacebookLinkFriendsResponse>([](auto&) {}); }, ""},
        {"each match is written under field 2",
         [] {
             return make<FacebookLinkFriendsResponse>([](auto& m) {
                 // add_matched_friends appends an element and returns it; both names are set
                 // because the decoding cases show that a match lacking either one cannot be
                 // parsed.
                 auto& friendEntry = *m.add_matched_friends();
                 friendEntry.set_username("u");
                 friendEntry.set_facebook_name("F");
             });
         },
         "12 06 0A 01 75 12 01 46"},
        {"switch the sign-in to Facebook",
         [] {
             return make<FacebookSwitchAuthenticationRequest>(
                 [](auto& m) { m.set_facebook_access_token("t"); });
         },
         "0A 01 74"},
        {"a Facebook friend's name in the entry's pin board",
         [] {
             return make<FriendEntry>([](auto& m) {
                 m.set_name("a");
                 m.set_type("FRIEND_TYPE_FACEBOOK");
                 // mutable_pinboard creates the entry's pin board before extension 5016 is set on
                 // it.
                 m.mutable_pinboard()->MutableExtension(friend_entry_facebook)->set_facebook_name("Al");
             });
         },
         "0A 01 61  1A 14 " FRIEND_TYPE_FACEBOOK "  82 01 08 C2 B9 02 04 0A 02 41 6C"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

// The expected flag is false wherever a required field of the base message or of a nested
// extension is left unset; each check lambda runs on the partial parse.
TEST(FacebookSchema, Decoding) {
    // Prototype shared by the three RegisterResponse cases; checkDecode builds fresh messages from
    // it through New, so the default instance itself is never modified.
    const auto& response = RegisterResponse::default_instance();
    const DecodeCase cases[] = {
        {"a token extension without token makes the authentication incomplete",
         RegisterAuthentication::default_instance(), "08 00  C2 3F 00", false},
        {"an answer without the extension parses and reports it absent", response, "08 05 12 01 75", true,
         [](const auto& m) {
             // An absent extension leaves HasExtension false instead of reading as an empty
             // message.
             EXPECT_FALSE(as<RegisterResponse>(m).HasExtension(register_response_facebook));
         }},
        {"linked false is present and false", response, "08 05 12 01 75  D2 3F 02 08 00", true,
         [](const auto& m) {
             const auto& r = as<RegisterResponse>(m);
             // Asserted first so that an absent extension cannot pass by reading false from its
             // default.
             ASSERT_TRUE(r.HasExtension(register_response_facebook));
             EXPECT_FALSE(r.GetExtension(register_response_facebook).facebook_linked());
         }},
        {"an extension without the linked flag makes the whole answer unreadable", response,
         "08 05 12 01 75  D2 3F 00", false},
        {"root cause 4 is kept unknown and reads as absent", RpcRemoteExceptionPinBoard::default_instance(),
         "90 7E 04", true,
         [](const auto& m) {
             // Only 1 to 3 belong to FacebookRootCause, so proto2 stores 4 among the unknown
             // fields under the extension's number 2018 instead of setting the extension.
             EXPECT_FALSE(as<RpcRemoteExceptionPinBoard>(m).HasExtension(facebook_root_cause));
             EXPECT_EQ(unknownVarint(m, 2018), 4u);
         }},
        {"a field 1 in the match list is kept unknown", FacebookLinkFriendsResponse::default_instance(),
         "12 06 0A 01 75 12 01 46  08 01", true,
         [](const auto& m) {
             // The known field 2 still yields one match, while the stray field 1 is kept as an
             // unknown varint of value 1, which lets re-serialisation reproduce the input.
             EXPECT_EQ(as<FacebookLinkFriendsResponse>(m).matched_friends_size(), 1);
             EXPECT_EQ(unknownVarint(m, 1), 1u);
         }},
        {"a match without Facebook name makes the list unreadable",
         FacebookLinkFriendsResponse::default_instance(), "12 03 0A 01 75", false},
        {"a match without user name likewise", FacebookLinkFriendsResponse::default_instance(),
         "12 03 12 01 46", false},
        {"a friend update whose Facebook name extension lacks the name does not parse",
         FriendUpdate::default_instance(), "08 01  12 0A 0A 01 61 82 01 04 C2 B9 02 00", false},
        {"nor does a friends list that holds it", FetchFriendsResponse::default_instance(),
         "0A 0E 08 01 12 0A 0A 01 61 82 01 04 C2 B9 02 00", false},
        {"a Facebook friend whose pin board lacks the extension has no Facebook name",
         FriendEntry::default_instance(), "0A 01 61  1A 14 " FRIEND_TYPE_FACEBOOK "  82 01 00", true,
         [](const auto& m) {
             const auto& entry = as<FriendEntry>(m);
             // The pin board itself is present though empty, so has_pinboard is true while the
             // extension on it is not.
             EXPECT_TRUE(entry.has_pinboard());
             EXPECT_FALSE(entry.pinboard().HasExtension(friend_entry_facebook));
         }},
    };
    for (const auto& c : cases)
        checkDecode(c);
}

// Walks the boundary of the enumeration: 1, 2 and 3 are read back as the extension, while 0, 4 and
// 16 fall outside it and stay unknown.
TEST(FacebookSchema, RootCauseValidity) {
    struct Case {
        int number;
        bool present;
    };
    for (Case c :
         {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}, Case{16, false}}) {
        SCOPED_TRACE(c.number);
        RpcRemoteExceptionPinBoard board;
        // The number is appended as one byte, which is a complete varint only for values below
        // 128, as every case here is.
        ASSERT_TRUE(board.ParseFromString(bytes("90 7E") + static_cast<char>(c.number)));
        EXPECT_EQ(board.HasExtension(facebook_root_cause), c.present);
        if (c.present)
            EXPECT_EQ(board.GetExtension(facebook_root_cause), c.number);
        // A refused value leaves exactly one unknown field, an accepted one none.
        EXPECT_EQ(unknownCount(board), c.present ? 0 : 1);
    }
}

TEST(FacebookSchema, Extensions) {
    // Each row names the extension, its number, the message it extends and the type it carries;
    // checkExtension also confirms the number is in the extendee's extension range and finds the
    // same extension by number.
    const ExtensionRow rows[] = {
        {"register_authentication_facebook", 1016, "RegisterAuthentication",
         "RegisterAuthentication_FacebookExtension"},
        {"register_response_facebook", 1018, "RegisterResponse", "RegisterResponse_FacebookExtension"},
        {"facebook_root_cause", 2018, "RpcRemoteExceptionPinBoard", "FacebookRootCause"},
        {"friend_entry_facebook", 5016, "FriendEntryPinboard", "FriendEntry_FacebookExtension"},
    };
    for (const auto& row : rows)
        checkExtension(row);
}

TEST(FacebookSchema, Service) {
    // An rpc's position is its method index on the wire, so these three rows must stay in this
    // order.
    checkService("ClientFacebookService",
                 {
                     {"linkFriends", "FacebookLinkFriendsRequest", "FacebookLinkFriendsResponse"},
                     {"switchToFacebookAuthentication", "FacebookSwitchAuthenticationRequest", "RpcVoid"},
                     {"logout", "RpcVoid", "RpcVoid"},
                 });
}

TEST(FacebookSchema, Enumerations) {
    // FacebookRootCause has no 0, so an absent root cause reads as 1, its first value.
    checkEnum("FacebookRootCause", {{"FACEBOOK_SIGNIN_FAILED_BAD_TOKEN", 1},
                                    {"FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND", 2},
                                    {"FACEBOOK_SIGNIN_FAILED_AUTH_METHOD_INVALID", 3}});
    checkEnum("ClientFacebookServiceExceptionCode.ExceptionCode",
              {{"UNAUTHORIZED", 1}, {"FACEBOOK_ID_ALREADY_LINKED", 2}, {"STATE_INVALID", 16}});
}

TEST(FacebookSchema, Files) {
    // Every row shares this Java package; only the outer class name, the imports and the
    // generic-services setting differ.
    const char* pkg = "com.orvane.zelk.facebook";
    // Only the service row passes GenericServices::Cc, so checkFile expects 2 + 1 = 3 set options
    // there and 2 for each other row; its four imports are checked in their order.
    const FileRow rows[] = {
        {"RegisterAuthentication_Facebook.proto",
         pkg,
         "RegisterAuthenticationProto",
         {"RegisterAuthentication.proto"}},
        {"FacebookRootCause.proto", pkg, "FacebookRootCauseProto", {"RpcRemoteExceptionPinBoard.proto"}},
        {"FacebookLinkFriends.proto", pkg, "FacebookLinkFriendsProto", {"RpcOptions.proto"}},
        {"FacebookSwitchAuthentication.proto",
         pkg,
         "FacebookSwitchAuthenticationProto",
         {"RpcOptions.proto"}},
        {"RegisterResponse_FacebookExtension.proto",
         pkg,
         "RegisterResponseProto",
         {"RegisterResponse.proto"}},
        {"FriendEntryPinboard_Facebook.proto",
         pkg,
         "FriendEntry_FacebookProto",
         {"FriendEntryPinboard.proto"}},
        {"ClientFacebookService.proto",
         pkg,
         "ClientFacebookServiceProto",
         {"RpcOptions.proto", "RpcVoid.proto", "FacebookSwitchAuthentication.proto",
          "FacebookLinkFriends.proto"},
         GenericServices::Cc},
    };
    for (const auto& row : rows)
        checkFile(row);
}

TEST(FacebookSchema, WrapperOption) {
    // The request, response and friend-entry messages carry the wrapper option, while the
    // extension messages and the exception-code holder in the next loop must not.
    for (const char* name : {"FacebookLinkFriendsRequest", "FacebookFriendEntry",
                             "FacebookLinkFriendsResponse", "FacebookSwitchAuthenticationRequest"})
        EXPECT_TRUE(refcounted(name)) << name;
    for (const char* name : {"RegisterAuthentication_FacebookExtension", "RegisterResponse_FacebookExtension",
                             "FriendEntry_FacebookExtension", "ClientFacebookServiceExceptionCode"})
        EXPECT_FALSE(refcounted(name)) << name;
}

} // namespace
