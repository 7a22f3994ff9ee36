// Wire form and descriptors of the admin messages and service, on protoc's own classes.

#include "tests/Extensions/ExtensionSchemaSupport.h"

#include "AdminVoteoutRequest.pb.h"
#include "ChannelAdmin.pb.h"
#include "ClientGandryAdminService.pb.h"
#include "GetChannelAdminsResponse.pb.h"
#include "ParticipantAdminStatus.pb.h"
#include "RemoveChannelAdminsRequest.pb.h"
#include "SetAdminRequest.pb.h"

using namespace SchemaTest;

namespace {

// Each case builds a message with make, and checkGolden compares its bytes with the hex. A key
// byte is field number times 8 plus wire type: 08 is field 1 as varint, 0A is field 1
// length-delimited, and 10 is field 2 varint. 300 as a varint is AC 02: its low seven bits 0x2C
// plus the continuation bit give AC, and 300 >> 7 is 2.
TEST(AdminSchema, GoldenBytes) {
    const GoldenCase cases[] = {
        {"vote participant 300 out",
         [] { return make<AdminVoteoutRequest>([](auto& m) { m.set_gandry_id(300); }); }, "08 AC 02"},
        {"an admin named by user name only writes field 1",
         [] { return make<ChannelAdmin>([](auto& m) { m.set_username("ann"); }); }, "0A 03 61 6E 6E"},
        {"an admin with neither field is an empty entry",
         [] { return make<RemoveChannelAdminsRequest>([](auto& m) { m.add_admins(); }); }, "0A 00"},
        {"three admins to remove, in the given order, each by name",
         [] {
             // Repeated entries are written in insertion order c, a, b. Each is 0A 03 wrapping the
             // nested 0A 01 and one byte of name.
             return make<RemoveChannelAdminsRequest>([](auto& m) {
                 for (const char* name : {"c", "a", "b"})
                     m.add_admins()->set_username(name);
             });
         },
         "0A 03 0A 01 63  0A 03 0A 01 61  0A 03 0A 01 62"},
        {"no admins", [] { return make<GetChannelAdminsResponse>([](auto&) {}); }, ""},
        {"appoint participant 5 permanently",
         [] {
             return make<SetAdminRequest>([](auto& m) {
                 m.set_participant_id(5);
                 m.set_admin_status(ADMIN_FREQUENCY_PERM);
             });
         },
         "08 05 10 02"},
        {"take the role away: ADMIN_NONE is written",
         [] {
             // ADMIN_NONE is written as 00, yet because it is set explicitly it still appears as
             // 10 00.
             return make<SetAdminRequest>([](auto& m) {
                 m.set_participant_id(5);
                 m.set_admin_status(ADMIN_NONE);
             });
         },
         "08 05 10 00"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

// Each case parses the hex into a message of the given default instance's type. The cases marked
// false are those whose names say a field is missing or invalid. A value outside the enum, such as
// role 6, is kept among unknown fields under its field number, so the field reads as absent.
TEST(AdminSchema, Decoding) {
    const DecodeCase cases[] = {
        {"admins with and without names", GetChannelAdminsResponse::default_instance(),
         "0A 03 0A 01 61  0A 02 10 07  0A 00", true,
         [](const auto& m) {
             // The second entry, 0A 02 10 07, carries only field 2, an id of 7. The third, 0A 00,
             // is an entry with no fields.
             const auto& r = as<GetChannelAdminsResponse>(m);
             ASSERT_EQ(r.admins_size(), 3);
             EXPECT_EQ(r.admins(0).username(), "a");
             EXPECT_FALSE(r.admins(1).has_username());
             EXPECT_EQ(r.admins(1).gandry_id(), 7u);
         }},
        {"a vote without id", AdminVoteoutRequest::default_instance(), "", false},
        {"a role change without role", SetAdminRequest::default_instance(), "08 05", false},
        {"role 6 is not a role: kept unknown, and the request is incomplete",
         SetAdminRequest::default_instance(), "08 05  10 06", false,
         [](const auto& m) { EXPECT_EQ(unknownVarint(m, 2), 6u); }},
    };
    for (const auto& c : cases)
        checkDecode(c);
}

// Methods are checked in order with their request and response types. setAdmin and setPermAdmin
// share SetAdminRequest, and adminVoteout and adminVotein share AdminVoteoutRequest.
TEST(AdminSchema, Service) {
    checkService("ClientGandryAdminService",
                 {
                     {"setAdmin", "SetAdminRequest", "RpcVoid"},
                     {"setPermAdmin", "SetAdminRequest", "RpcVoid"},
                     {"adminVoteout", "AdminVoteoutRequest", "RpcVoid"},
                     {"adminVotein", "AdminVoteoutRequest", "RpcVoid"},
                     {"getChannelAdmins", "RpcVoid", "GetChannelAdminsResponse"},
                     {"removeChannelAdmins", "RemoveChannelAdminsRequest", "RpcVoid"},
                 });
    // The only exception codes are 1 and 16.
    checkEnum("ClientGandryAdminServiceExceptionCode.ExceptionCode",
              {{"UNAUTHORIZED", 1}, {"STATE_INVALID", 16}});
}

// Each row gives the file, package, outer class name and imports. Only the service file's row adds
// a generic-services setting, here CcAndJava.
TEST(AdminSchema, Files) {
    const char* pkg = "com.orvane.zelk.admin";
    const FileRow rows[] = {
        {"AdminVoteoutRequest.proto", pkg, "AdminVoteoutRequestProto", {"RpcOptions.proto"}},
        {"ChannelAdmin.proto", pkg, "ChannelAdminProto", {}},
        {"GetChannelAdminsResponse.proto",
         pkg,
         "GetChannelAdminsResponseProto",
         {"RpcOptions.proto", "ChannelAdmin.proto"}},
        {"RemoveChannelAdminsRequest.proto",
         pkg,
         "RemoveChannelAdminsRequestProto",
         {"RpcOptions.proto", "ChannelAdmin.proto"}},
        {"SetAdminRequest.proto",
         pkg,
         "SetAdminRequestProto",
         {"RpcOptions.proto", "ParticipantAdminStatus.proto"}},
        {"ClientGandryAdminService.proto",
         pkg,
         "ClientGandryAdminServiceProto",
         {"RpcVoid.proto", "SetAdminRequest.proto", "AdminVoteoutRequest.proto",
          "GetChannelAdminsResponse.proto", "RemoveChannelAdminsRequest.proto"},
         GenericServices::CcAndJava},
    };
    for (const auto& row : rows)
        checkFile(row);
}

// The four request and response messages carry the wrapper option; ChannelAdmin and the
// exception-code holder do not.
TEST(AdminSchema, WrapperOption) {
    for (const char* name :
         {"AdminVoteoutRequest", "GetChannelAdminsResponse", "RemoveChannelAdminsRequest", "SetAdminRequest"})
        EXPECT_TRUE(refcounted(name)) << name;
    for (const char* name : {"ChannelAdmin", "ClientGandryAdminServiceExceptionCode"})
        EXPECT_FALSE(refcounted(name)) << name;
}

} // namespace
