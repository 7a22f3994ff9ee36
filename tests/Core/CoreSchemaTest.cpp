// Wire form and descriptors of the core protocol messages and services, checked on protoc's
// own classes.

#include "tests/Rpc/SchemaTestSupport.h"

#include "AudioBroadcastTerminationCause.pb.h"
#include "AudioCodec.pb.h"
#include "GandryClientService.pb.h"
#include "GandryGlobalsService.pb.h"
#include "JoinAudioBroadcastRequest.pb.h"
#include "ParticipantActivityState.pb.h"
#include "ParticipantAttributes.pb.h"
#include "ParticipantAudioState.pb.h"
#include "RegisterAuthentication.pb.h"
#include "RegisterAuthorization.pb.h"
#include "RegisterRequest.pb.h"
#include "RegisterResponse.pb.h"
#include "RpcOptions.pb.h"
#include "SetActivityStateRequest.pb.h"
#include "SetAudioStateRequest.pb.h"
#include "UserSearchMatchEntry.pb.h"
#include "UserSearchRequest.pb.h"
#include "UserSearchResponse.pb.h"
#include "UserSearchScope.pb.h"

#include <set>
#include <utility>

using namespace SchemaTest;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;

namespace {

void guest(RegisterAuthentication& m) {
    m.set_anonymous(true);
}

void device(RegisterAuthorization& m) {
    m.set_udid("");
    m.set_udid2("V");
}

TEST(CoreSchema, GoldenBytes) {
    const GoldenCase cases[] = {
        {"guest authentication", [] { return make<RegisterAuthentication>(guest); }, "08 01"},
        {"account authentication",
         [] {
             return make<RegisterAuthentication>([](auto& m) {
                 m.set_anonymous(false);
                 m.set_username("ab");
                 m.set_password("cd");
             });
         },
         "08 00 12 02 61 62 1A 02 63 64"},
        {"guest registration: version 11, empty udid still written",
         [] {
             return make<RegisterRequest>([](auto& m) {
                 m.set_client_version(11);
                 m.set_bundle_id("z");
                 guest(*m.mutable_authentication());
                 device(*m.mutable_authorization());
             });
         },
         "08 0B 12 01 7A 42 02 08 01 4A 05 0A 00 12 01 56"},
        {"device data with a negative offset from GMT",
         [] {
             return make<RegisterAuthorization>([](auto& m) {
                 device(m);
                 m.set_timezone("CET");
                 m.set_locale("de_DE");
                 m.set_language("de");
                 m.set_offset_from_gmt(-3600);
             });
         },
         "0A 00 12 01 56 22 03 43 45 54 2A 05 64 65 5F 44 45 32 02 64 65 38 F0 E3 FF FF FF FF FF FF FF 01"},
        {"registration answer",
         [] {
             return make<RegisterResponse>([](auto& m) {
                 m.set_username("ab");
                 m.set_gandry_id(7);
             });
         },
         "08 07 12 02 61 62"},
        {"background",
         [] {
             return make<SetActivityStateRequest>(
                 [](auto& m) { m.set_activity_state(ACTIVITY_STATE_BACKGROUND); });
         },
         "08 02"},
        {"audio interrupted",
         [] {
             return make<SetAudioStateRequest>([](auto& m) { m.set_audio_state(AUDIO_STATE_INTERRUPTED); });
         },
         "08 02"},
        {"user search in every scope, no limit",
         [] {
             return make<UserSearchRequest>([](auto& m) {
                 m.set_query("ab");
                 m.set_scope(USER_SEARCH_SCOPE_ALL);
                 m.set_results_limit(0);
             });
         },
         "0A 02 61 62 40 10 48 00"},
        {"no matches",
         [] { return make<UserSearchResponse>([](auto& m) { m.set_results_truncated(false); }); }, "10 00"},
        {"two matches, cut short",
         [] {
             return make<UserSearchResponse>([](auto& m) {
                 m.add_match()->set_username("a");
                 m.add_match()->set_username("b");
                 m.set_results_truncated(true);
             });
         },
         "0A 03 0A 01 61 0A 03 0A 01 62 10 01"},
        {"join with id 300",
         [] { return make<JoinAudioBroadcastRequest>([](auto& m) { m.set_participant_id(300); }); },
         "08 AC 02"},
        {"empty participant attributes", [] { return make<ParticipantAttributes>([](auto&) {}); }, ""},
        {"full participant attributes",
         [] {
             return make<ParticipantAttributes>([](auto& m) {
                 m.set_audio_state(AUDIO_STATE_INTERRUPTED);
                 m.set_activity_state(ACTIVITY_STATE_BACKGROUND);
                 m.set_name("a");
             });
         },
         "0A 01 61 10 02 18 02"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

TEST(CoreSchema, PayloadsMissingRequiredDataDoNotParse) {
    auto join = [] { return MessagePtr(new JoinAudioBroadcastRequest); };
    auto search = [] { return MessagePtr(new UserSearchResponse); };
    auto registration = [] { return MessagePtr(new RegisterRequest); };
    const ParseCase cases[] = {
        {"join without id", join, "", false},
        {"search answer without truncated flag", search, "", false},
        {"search answer without matches", search, "10 00", true},
        {"search match without user name", search, "0A 00 10 00", false},
        {"answer with id but no user name", [] { return MessagePtr(new RegisterResponse); }, "08 07", false},
        {"activity state 3", [] { return MessagePtr(new SetActivityStateRequest); }, "08 03", false},
        {"activity state 2", [] { return MessagePtr(new SetActivityStateRequest); }, "08 02", true},
        {"audio state 0", [] { return MessagePtr(new SetAudioStateRequest); }, "08 00", false},
        {"search scope 3", [] { return MessagePtr(new UserSearchRequest); }, "0A 02 61 62 40 03 48 00",
         false},
        {"search scope 16", [] { return MessagePtr(new UserSearchRequest); }, "0A 02 61 62 40 10 48 00",
         true},
        {"device data without udid", [] { return MessagePtr(new RegisterAuthorization); }, "12 01 56", false},
        {"guest registration", registration, "08 0B 12 01 7A 42 02 08 01 4A 05 0A 00 12 01 56", true},
        {"authentication without anonymous flag", registration, "08 0B 12 01 7A 42 00 4A 05 0A 00 12 01 56",
         false},
        {"registration without device data", registration, "08 0B 12 01 7A 42 02 08 01", false},
        {"participant attributes with nothing", [] { return MessagePtr(new ParticipantAttributes); }, "",
         true},
    };
    for (const auto& c : cases)
        checkParse(c);
}

TEST(CoreSchema, UnlistedEnumNumbersStayUnrecognised) {
    SetActivityStateRequest state;
    ASSERT_TRUE(state.ParsePartialFromString(bytes("08 03")));
    EXPECT_FALSE(state.has_activity_state());
    EXPECT_EQ(state.activity_state(), ACTIVITY_STATE_FOREGROUND);
    const auto& unknown = state.GetReflection()->GetUnknownFields(state);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1);
    EXPECT_EQ(unknown.field(0).varint(), 3u);
    EXPECT_EQ(hex(state.SerializePartialAsString()), "08 03");

    // Optional fields: the message is complete, and the unrecognised value is written last.
    ParticipantAttributes attributes;
    ASSERT_TRUE(attributes.ParseFromString(bytes("10 05 18 02")));
    EXPECT_FALSE(attributes.has_activity_state());
    EXPECT_EQ(attributes.audio_state(), AUDIO_STATE_INTERRUPTED);
    EXPECT_EQ(hex(attributes.SerializeAsString()), "18 02 10 05");
}

TEST(CoreSchema, UnclaimedFieldsSurviveARoundTrip) {
    struct Case {
        const char* name;
        std::function<MessagePtr()> make;
        const char* wire;
    };
    const Case cases[] = {
        // 2000 is the last extension number, 2001 lies outside the range, 1500 inside it.
        {"answer with unclaimed extension numbers", [] { return MessagePtr(new RegisterResponse); },
         "08 07 12 02 61 62 80 7D 01 88 7D 02 E2 5D 02 08 01"},
        {"authentication with an unclaimed extension", [] { return MessagePtr(new RegisterAuthentication); },
         "08 00 E2 5D 03 0A 01 74"},
        {"unassigned numbers 3 to 7 of a registration", [] { return MessagePtr(new RegisterRequest); },
         "08 0B 12 01 7A 42 02 08 01 4A 05 0A 00 12 01 56 18 05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = c.make();
        ASSERT_TRUE(message->ParseFromString(bytes(c.wire)));
        EXPECT_GT(message->GetReflection()->GetUnknownFields(*message).field_count(), 0);
        EXPECT_EQ(hex(message->SerializeAsString()), hex(bytes(c.wire)));
    }
}

TEST(CoreSchema, UnsetFieldsReadAsFirstListedValue) {
    ParticipantAttributes attributes;
    EXPECT_TRUE(attributes.IsInitialized());
    EXPECT_EQ(attributes.activity_state(), ACTIVITY_STATE_FOREGROUND);
    EXPECT_EQ(attributes.audio_state(), AUDIO_STATE_NORMAL);
    EXPECT_EQ(UserSearchRequest().scope(), USER_SEARCH_SCOPE_USERNAME);
    EXPECT_EQ(SetAudioStateRequest().audio_state(), AUDIO_STATE_NORMAL);

    RegisterRequest guestRequest;
    guestRequest.set_client_version(11);
    guestRequest.set_bundle_id("z");
    guest(*guestRequest.mutable_authentication());
    device(*guestRequest.mutable_authorization());
    EXPECT_TRUE(guestRequest.IsInitialized());
    EXPECT_FALSE(guestRequest.authentication().has_username());
    EXPECT_FALSE(guestRequest.authentication().has_password());
}

TEST(CoreSchema, EnumerationValidity) {
    struct Case {
        const char* name;
        bool (*isValid)(int);
        std::set<int> valid;
    };
    const Case cases[] = {
        {"AudioBroadcastTerminationCause", AudioBroadcastTerminationCause_IsValid, {1, 2, 3, 4, 5, 6}},
        {"ParticipantActivityState", ParticipantActivityState_IsValid, {1, 2}},
        {"ParticipantAudioState", ParticipantAudioState_IsValid, {1, 2}},
        {"UserSearchScope", UserSearchScope_IsValid, {1, 2, 16}},
        {"AudioCodec", AudioCodec_IsValid, {0, 1, 2, 3, 4, 16}},
        {"GandryClientServiceExceptionCode",
         GandryClientServiceExceptionCode_ExceptionCode_IsValid,
         {1, 2, 3, 4, 5, 6, 7, 16, 32}},
        {"GandryGlobalsServiceExceptionCode",
         GandryGlobalsServiceExceptionCode_ExceptionCode_IsValid,
         {1, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int value = -2; value <= 70; ++value)
            EXPECT_EQ(c.isValid(value), c.valid.count(value) == 1) << value;
    }
}

TEST(CoreSchema, EnumerationNamesFromDescriptors) {
    struct Case {
        int value;
        const char* name;
    };
    for (Case c : {Case{1, "AUDIO_BROADCAST_TERMINATION_CAUSE_UNKNOWN"},
                   Case{5, "AUDIO_BROADCAST_TERMINATION_CAUSE_REJECT"},
                   Case{6, "AUDIO_BROADCAST_TERMINATION_CAUSE_INTERRUPTION"}, Case{0, ""}, Case{7, ""}}) {
        EXPECT_EQ(AudioBroadcastTerminationCause_Name(c.value), c.name) << c.value;
    }
    EXPECT_EQ(AudioBroadcastTerminationCause_descriptor()->FindValueByNumber(7), nullptr);
    EXPECT_EQ(AudioCodec_Name(AUDIO_CODEC_iLBC), "AUDIO_CODEC_iLBC");
    EXPECT_EQ(AudioCodec_descriptor()->value(0)->number(), 0);
}

TEST(CoreSchema, WrapperOptionOnExactlyTheNineMessages) {
    const std::set<const Descriptor*> refcounted = {
        RegisterAuthentication::descriptor(),  RegisterAuthorization::descriptor(),
        RegisterRequest::descriptor(),         RegisterResponse::descriptor(),
        SetActivityStateRequest::descriptor(), SetAudioStateRequest::descriptor(),
        UserSearchRequest::descriptor(),       UserSearchResponse::descriptor(),
        ParticipantAttributes::descriptor(),
    };
    const Descriptor* plain[] = {JoinAudioBroadcastRequest::descriptor(), UserSearchMatchEntry::descriptor(),
                                 GandryClientServiceExceptionCode::descriptor(),
                                 GandryGlobalsServiceExceptionCode::descriptor()};
    for (const Descriptor* d : refcounted) {
        EXPECT_TRUE(d->options().GetExtension(rpc_generate_refcounted)) << d->full_name();
        EXPECT_EQ(hex(d->options().SerializeAsString()), "80 A6 1D 01") << d->full_name();
    }
    for (const Descriptor* d : plain)
        EXPECT_FALSE(d->options().HasExtension(rpc_generate_refcounted)) << d->full_name();
}

TEST(CoreSchema, ExtensibleMessagesTakeNumbers1000To2000) {
    for (const Descriptor* d : {RegisterAuthentication::descriptor(), RegisterResponse::descriptor()}) {
        SCOPED_TRACE(d->full_name());
        ASSERT_EQ(d->extension_range_count(), 1);
        EXPECT_EQ(d->extension_range(0)->start, 1000);
        EXPECT_EQ(d->extension_range(0)->end, 2001);
    }
    for (const Descriptor* d : {RegisterRequest::descriptor(), RegisterAuthorization::descriptor(),
                                UserSearchResponse::descriptor(), ParticipantAttributes::descriptor()})
        EXPECT_EQ(d->extension_range_count(), 0) << d->full_name();
}

TEST(CoreSchema, ServicesListTheirRpcsInWireOrder) {
    using Rpc = std::tuple<const char*, const char*, const char*>;
    struct Case {
        const char* service;
        std::vector<Rpc> rpcs;
        const google::protobuf::EnumDescriptor* codes;
        std::vector<std::pair<const char*, int>> codeValues;
    };
    const Case cases[] = {
        {"GandryClientService",
         {Rpc{"clientRegister", "RegisterRequest", "RegisterResponse"},
          Rpc{"setActivityState", "SetActivityStateRequest", "RpcVoid"},
          Rpc{"setAudioState", "SetAudioStateRequest", "RpcVoid"}, Rpc{"keepalive", "RpcVoid", "RpcVoid"}},
         GandryClientServiceExceptionCode_ExceptionCode_descriptor(),
         {{"UNAUTHORIZED", 1},
          {"NOT_ACTIVE", 2},
          {"DEVICE_BANNED", 3},
          {"CLIENT_TOO_OLD", 4},
          {"NOT_AGREED_TO_TERMS", 5},
          {"ANONYMOUS_NOT_ALLOWED", 6},
          {"INVALID_PROVISIONING", 7},
          {"STATE_INVALID", 16},
          {"CANCELLED", 32}}},
        {"GandryGlobalsService",
         {Rpc{"userSearch", "UserSearchRequest", "UserSearchResponse"}},
         GandryGlobalsServiceExceptionCode_ExceptionCode_descriptor(),
         {{"UNAUTHORIZED", 1}, {"STATE_INVALID", 16}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        const auto* service = DescriptorPool::generated_pool()->FindServiceByName(c.service);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->file()->name(), std::string(c.service) + ".proto");
        ASSERT_EQ(service->method_count(), static_cast<int>(c.rpcs.size()));
        for (int i = 0; i < service->method_count(); ++i) {
            const auto* method = service->method(i);
            EXPECT_EQ(method->name(), std::get<0>(c.rpcs[i]));
            EXPECT_EQ(method->input_type()->full_name(), std::get<1>(c.rpcs[i]));
            EXPECT_EQ(method->output_type()->full_name(), std::get<2>(c.rpcs[i]));
            EXPECT_FALSE(method->options().HasExtension(rpc_method_events));
        }
        // The holder message is declared first, then the service; it has no fields.
        EXPECT_EQ(service->file()->message_type_count(), 1);
        EXPECT_EQ(service->file()->message_type(0)->field_count(), 0);
        EXPECT_EQ(c.codes->containing_type(), service->file()->message_type(0));
        EXPECT_EQ(c.codes->name(), "ExceptionCode");
        ASSERT_EQ(c.codes->value_count(), static_cast<int>(c.codeValues.size()));
        for (int i = 0; i < c.codes->value_count(); ++i) {
            EXPECT_EQ(c.codes->value(i)->name(), c.codeValues[i].first);
            EXPECT_EQ(c.codes->value(i)->number(), c.codeValues[i].second);
        }
        const auto& options = service->file()->options();
        EXPECT_TRUE(options.has_cc_generic_services());
        EXPECT_FALSE(options.cc_generic_services());
        EXPECT_TRUE(options.has_java_generic_services());
        EXPECT_FALSE(options.java_generic_services());
    }
}

TEST(CoreSchema, FilesHaveNoPackageAndTheCorePackageOptions) {
    const char* files[] = {
        "RegisterAuthentication.proto",
        "RegisterAuthorization.proto",
        "RegisterRequest.proto",
        "RegisterResponse.proto",
        "ParticipantActivityState.proto",
        "SetActivityStateRequest.proto",
        "ParticipantAudioState.proto",
        "SetAudioStateRequest.proto",
        "UserSearchScope.proto",
        "UserSearchMatchEntry.proto",
        "UserSearchRequest.proto",
        "UserSearchResponse.proto",
        "JoinAudioBroadcastRequest.proto",
        "AudioBroadcastTerminationCause.proto",
        "AudioCodec.proto",
        "ParticipantAttributes.proto",
        "GandryClientService.proto",
        "GandryGlobalsService.proto",
    };
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const auto* file = DescriptorPool::generated_pool()->FindFileByName(name);
        ASSERT_NE(file, nullptr);
        std::string base(name, std::string(name).size() - 6);
        EXPECT_EQ(file->package(), "");
        EXPECT_EQ(file->options().java_package(), "com.orvane.zelk.core");
        EXPECT_EQ(file->options().java_outer_classname(), base + "Proto");
        // One definition per file, named after it (service files add their code holder).
        bool named = file->FindMessageTypeByName(base) || file->FindEnumTypeByName(base) ||
                     file->FindServiceByName(base);
        EXPECT_TRUE(named);
        EXPECT_EQ(file->message_type_count() + file->enum_type_count() + file->service_count(),
                  file->service_count() ? 2 : 1);
    }
}

} // namespace
