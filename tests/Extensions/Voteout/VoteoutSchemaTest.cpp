// Wire form and descriptors of the vote-out message and service, on protoc's own classes.

#include "tests/Extensions/ExtensionSchemaSupport.h"

#include "ClientGandryVoteoutService.pb.h"
#include "VoteOutParticipantRequest.pb.h"

using namespace SchemaTest;

namespace {

TEST(VoteoutSchema, GoldenBytes) {
    checkGolden({"vote participant 5 out",
                 [] { return make<VoteOutParticipantRequest>([](auto& m) { m.set_gandry_id(5); }); },
                 "08 05"});
    checkDecode({"a vote without id", VoteOutParticipantRequest::default_instance(), "", false});
}

TEST(VoteoutSchema, ServiceAndFiles) {
    checkService("ClientGandryVoteoutService", {{"voteOut", "VoteOutParticipantRequest", "RpcVoid"}});
    checkEnum("ClientGandryVoteoutServiceExceptionCode.ExceptionCode",
              {{"UNAUTHORIZED", 1}, {"STATE_INVALID", 16}});

    const char* pkg = "com.orvane.zelk.voteout";
    checkFile(
        {"VoteOutParticipantRequest.proto", pkg, "VoteOutParticipantRequestProto", {"RpcOptions.proto"}});
    checkFile({"ClientGandryVoteoutService.proto",
               pkg,
               "ClientGandryVoteoutServiceProto",
               {"RpcVoid.proto", "VoteOutParticipantRequest.proto"},
               GenericServices::CcAndJava});
    EXPECT_TRUE(refcounted("VoteOutParticipantRequest"));
    EXPECT_FALSE(refcounted("ClientGandryVoteoutServiceExceptionCode"));
}

} // namespace
