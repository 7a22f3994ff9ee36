// Wire form and descriptors of the channel protocol's messages and services, checked on
// protoc's own classes.

#include "tests/Rpc/SchemaTestSupport.h"

#include "AudioBroadcastPinboard.pb.h"
#include "AudioBroadcastPinboard_Channels.pb.h"
#include "AudioBroadcastRejectRequest.pb.h"
#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "BroadcastClientService.pb.h"
#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard.pb.h"
#include "BroadcastNodeUpdateRequest.pb.h"
#include "BroadcastParticipantAttributes.pb.h"
#include "BroadcastParticipantUpdate.pb.h"
#include "BroadcastParticipantUpdateRequest.pb.h"
#include "BroadcastParticipantUpdateType.pb.h"
#include "BroadcastServerTuneRequest.pb.h"
#include "BroadcastServerTuneResponse.pb.h"
#include "ChannelAdminAttributes.pb.h"
#include "ChannelAdminAttributesRequest.pb.h"
#include "ChannelAdminAttributesResponse.pb.h"
#include "ChannelAdminAttributesService.pb.h"
#include "ClientBroadcastService.pb.h"
#include "ClientGandryService.pb.h"
#include "ClientServerService.pb.h"
#include "GlobalGetChannels.pb.h"
#include "ParticipantAdminStatus.pb.h"
#include "ParticipantDndStatus.pb.h"
#include "ParticipantVoteoutStatus.pb.h"
#include "RegisterResponse.pb.h"
#include "RegisterResponse_Channels.pb.h"
#include "RpcOptions.pb.h"
#include "SetChannelAdminAttributesRequest.pb.h"
#include "SetDndStatusRequest.pb.h"
#include "SocketAddress.pb.h"
#include "TuneRequest.pb.h"
#include "TuneResponse.pb.h"
#include "WhisperIgnoreParticipantRequest.pb.h"

#include <set>
#include <tuple>
#include <utility>

using namespace SchemaTest;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

namespace {

// 10.1.2.3 port 1250, as a nested field body.
const char* const kAddress = "08 83 84 84 50 10 E2 09";

std::string withAddress(const char* before, const char* after = "") {
    return std::string(before) + " " + kAddress + " " + after;
}

void address(SocketAddress& m) {
    m.set_ip_address(10u << 24 | 1u << 16 | 2u << 8 | 3u);
    m.set_port(1250);
}

void adminAttributes(SetChannelAdminAttributesRequest& m, int32_t floorTime, bool anonymous) {
    m.set_channel_frequency(100);
    m.mutable_attributes()->set_floor_time(floorTime);
    if (anonymous)
        m.mutable_attributes()->set_anonymous_floor_time(floorTime);
}

void channelEntry(GlobalChannelEntry& m) {
    m.set_frequency(100);
    m.set_static_channel(true);
    m.set_topic("abc");
}

TEST(ChannelsSchema, GoldenBytes) {
    static const std::string addressed[] = {
        withAddress("08 64 12 08"),
        withAddress("08 05 12 08", "18 1E"),
        withAddress("08 05 12 08"),
        withAddress("08 05 10 07 18 64 22 08", "82 01 00"),
        withAddress("08 05 12 08", "18 2A 20 05 28 07 82 01 06 D2 B2 04 02 08 01"),
    };
    const GoldenCase cases[] = {
        {"admin attributes request for 100",
         [] { return make<ChannelAdminAttributesRequest>([](auto& m) { m.set_channel_frequency(100); }); },
         "08 64"},
        {"floor time 30 for both",
         [] { return make<SetChannelAdminAttributesRequest>([](auto& m) { adminAttributes(m, 30, true); }); },
         "08 64 12 04 30 1E 38 1E"},
        {"listen-only: -1 is ten varint bytes",
         [] {
             return make<SetChannelAdminAttributesRequest>([](auto& m) { adminAttributes(m, -1, false); });
         },
         "08 64 12 0B 30 FF FF FF FF FF FF FF FF FF 01"},
        {"admin attributes answer, expiry 0 behind a two-byte tag",
         [] {
             return make<ChannelAdminAttributesResponse>([](auto& m) {
                 m.set_channel_frequency(100);
                 m.mutable_attributes()->set_default_floor_time(60);
                 m.mutable_attributes()->set_floor_time(30);
                 m.set_expiry_date(0);
             });
         },
         "08 64 42 04 30 1E 60 3C 80 01 00"},
        {"channel entry", [] { return make<GlobalChannelEntry>(channelEntry); },
         "08 64 10 01 1A 03 61 62 63"},
        {"channel listing with one entry",
         [] { return make<GlobalGetChannelsResponse>([](auto& m) { channelEntry(*m.add_channels()); }); },
         "0A 09 08 64 10 01 1A 03 61 62 63"},
        {"channel listing request", [] { return make<GlobalGetChannelsRequest>([](auto&) {}); }, ""},
        {"public mute and friends' whispers muted",
         [] {
             return make<SetDndStatusRequest>([](auto& m) {
                 m.mutable_dnd_status()->set_public_dnd(DND_PUBLIC_MUTE);
                 m.mutable_dnd_status()->set_whisper_dnd(DND_WHISPER_MUTE_FRIENDS);
             });
         },
         "0A 04 08 01 10 02"},
        {"status with neither part still carries field 1",
         [] { return make<SetDndStatusRequest>([](auto& m) { m.mutable_dnd_status(); }); }, "0A 00"},
        {"whisper ignore",
         [] { return make<WhisperIgnoreParticipantRequest>([](auto& m) { m.set_participant_name("abc"); }); },
         "0A 03 61 62 63"},
        {"participant attributes travel in number order, not declaration order",
         [] {
             return make<BroadcastParticipantAttributes>([](auto& m) {
                 m.set_name("a");
                 m.mutable_dnd_status()->set_whisper_dnd(DND_WHISPER_MUTE);
                 m.set_floor_time_limit(-1);
                 m.set_voteout_status(VOTEOUT_RED);
                 m.set_admin_status(ADMIN_FREQUENCY_OWNER);
             });
         },
         "0A 01 61 20 FF FF FF FF FF FF FF FF FF 01 40 03 48 03 62 02 10 10"},
        {"node attributes with an empty pin board behind a two-byte tag",
         [] {
             return make<BroadcastNodeAttributes>([](auto& m) {
                 m.set_floor_fairness_hold_millis(500);
                 m.set_topic("t");
                 m.set_audio_codec(AUDIO_CODEC_SILK);
                 m.mutable_pin_board();
             });
         },
         "08 F4 03 12 01 74 18 10 82 02 00"},
        {"tune request", [] { return make<TuneRequest>([](auto& m) { m.set_frequency(100); }); }, "08 64"},
        {"tune answer",
         [] {
             return make<TuneResponse>([](auto& m) {
                 m.set_frequency(100);
                 address(*m.mutable_broadcast_server_address());
             });
         },
         addressed[0].c_str()},
        {"broadcast-server tune",
         [] {
             return make<BroadcastServerTuneRequest>([](auto& m) {
                 m.set_node_id(100);
                 m.set_gandry_id(300);
             });
         },
         "08 64 10 AC 02"},
        {"broadcast-server tune answer: field 2 before field 3",
         [] {
             return make<BroadcastServerTuneResponse>([](auto& m) {
                 m.set_frequency(100);
                 m.mutable_frequency_attributes()->set_topic("t");
                 m.mutable_participant_attributes()->set_name("a");
                 auto* entry = m.add_participants();
                 entry->set_gandry_id(300);
                 entry->set_update_type(PARTICIPANT_UPDATE_TUNE);
             });
         },
         "08 64 12 03 0A 01 61 1A 03 12 01 74 22 05 08 AC 02 10 01"},
        {"registration answer with the channels extension",
         [] {
             return make<RegisterResponse>([](auto& m) {
                 m.set_gandry_id(7);
                 m.set_username("ab");
                 auto* channels = m.MutableExtension(register_response_channels);
                 channels->set_minimum_frequency(1);
                 channels->set_maximum_frequency(999);
                 channels->set_default_frequency(100);
                 channels->set_whisper_audio_codec(AUDIO_CODEC_SILK);
             });
         },
         "08 07 12 02 61 62 CA 3F 09 08 01 10 E7 07 18 64 20 10"},
        {"floor request",
         [] { return make<AudioBroadcastRequest>([](auto& m) { m.set_destination_id(100); }); }, "08 64"},
        {"floor granted",
         [] {
             return make<AudioBroadcastResponse>([](auto& m) {
                 m.set_message_id(5);
                 address(*m.mutable_broadcast_address());
                 m.set_time_limit(30);
             });
         },
         addressed[1].c_str()},
        {"release", [] { return make<AudioBroadcastTerminateRequest>([](auto& m) { m.set_message_id(5); }); },
         "08 05"},
        {"whisper refused",
         [] {
             return make<AudioBroadcastRejectRequest>([](auto& m) {
                 m.set_message_id(5);
                 address(*m.mutable_broadcast_address());
             });
         },
         addressed[2].c_str()},
        {"broadcast starting with an empty pin board",
         [] {
             return make<AudioBroadcastStartingRequest>([](auto& m) {
                 m.set_message_id(5);
                 m.set_source_id(7);
                 m.set_destination_id(100);
                 address(*m.mutable_broadcast_address());
                 m.mutable_pinboard();
             });
         },
         addressed[3].c_str()},
        {"broadcast ended, set back to front, with the channels attachment",
         [] {
             return make<AudioBroadcastTerminatedRequest>([](auto& m) {
                 m.mutable_pinboard()
                     ->MutableExtension(audio_broadcast_pinboard_channels)
                     ->set_channel_whisper(true);
                 m.set_source_id(7);
                 m.set_cause(AUDIO_BROADCAST_TERMINATION_CAUSE_REJECT);
                 m.set_last_sequence_number(42);
                 address(*m.mutable_broadcast_address());
                 m.set_message_id(5);
             });
         },
         addressed[4].c_str()},
        {"node update with only a topic",
         [] {
             return make<BroadcastNodeUpdateRequest>([](auto& m) {
                 m.set_node_id(100);
                 m.mutable_attributes()->set_topic("t");
             });
         },
         "08 64 12 03 12 01 74"},
        {"participant updates in list order",
         [] {
             return make<BroadcastParticipantUpdateRequest>([](auto& m) {
                 auto* gone = m.add_updates();
                 gone->set_gandry_id(300);
                 gone->set_update_type(PARTICIPANT_UPDATE_UNTUNE);
                 auto* changed = m.add_updates();
                 changed->set_gandry_id(7);
                 changed->set_update_type(PARTICIPANT_UPDATE_ATTRIBUTES);
                 changed->mutable_attributes()->set_voteout_status(VOTEOUT_ORANGE);
             });
         },
         "0A 05 08 AC 02 10 02 0A 08 08 07 10 03 1A 02 40 02"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

TEST(ChannelsSchema, MessagesMissingRequiredDataDoNotParse) {
    struct Case {
        const char* name;
        std::function<MessagePtr()> make;
        std::string wire;
        bool parses;
    };
    auto starting = [] { return MessagePtr(new AudioBroadcastStartingRequest); };
    auto terminated = [] { return MessagePtr(new AudioBroadcastTerminatedRequest); };
    auto tuneAnswer = [] { return MessagePtr(new BroadcastServerTuneResponse); };
    auto registration = [] { return MessagePtr(new RegisterResponse); };
    auto listing = [] { return MessagePtr(new GlobalGetChannelsResponse); };
    auto updates = [] { return MessagePtr(new BroadcastParticipantUpdateRequest); };
    auto dnd = [] { return MessagePtr(new SetDndStatusRequest); };
    const Case cases[] = {
        {"floor granted without time limit", [] { return MessagePtr(new AudioBroadcastResponse); },
         withAddress("08 05 12 08"), false},
        {"broadcast address without port", [] { return MessagePtr(new AudioBroadcastResponse); },
         "08 05 12 02 08 00 18 1E", false},
        {"tune answer address without port", [] { return MessagePtr(new TuneResponse); }, "08 64 12 02 08 00",
         false},
        {"termination cause 7", terminated, withAddress("08 05 12 08", "18 2A 20 07 28 07"), false},
        {"termination cause 6", terminated, withAddress("08 05 12 08", "18 2A 20 06 28 07"), true},
        {"channels attachment without its flag", starting,
         withAddress("08 05 10 07 18 64 22 08", "82 01 04 D2 B2 04 00"), false},
        {"channels attachment with its flag", starting,
         withAddress("08 05 10 07 18 64 22 08", "82 01 06 D2 B2 04 02 08 00"), true},
        {"tune answer without own attributes", tuneAnswer, "08 64 1A 00", false},
        {"tune answer with empty attributes", tuneAnswer, "08 64 12 00 1A 00", true},
        {"tune answer whose participant lacks an update type", tuneAnswer, "08 64 12 00 1A 00 22 03 08 AC 02",
         false},
        {"channels extension without whisper codec", registration,
         "08 07 12 02 61 62 CA 3F 07 08 01 10 E7 07 18 64", false},
        {"channels extension with codec 5", registration,
         "08 07 12 02 61 62 CA 3F 09 08 01 10 E7 07 18 64 20 05", false},
        {"registration answer without the extension", registration, "08 07 12 02 61 62", true},
        {"channel entry without the static flag", listing, "0A 02 08 64", false},
        {"empty channel listing", listing, "", true},
        {"node update without attributes", [] { return MessagePtr(new BroadcastNodeUpdateRequest); }, "08 64",
         false},
        {"participant update without type", updates, "0A 03 08 AC 02", false},
        {"participant update type 0", updates, "0A 05 08 AC 02 10 00", false},
        {"no participant updates", updates, "", true},
        {"admin attributes answer without expiry",
         [] { return MessagePtr(new ChannelAdminAttributesResponse); }, "08 64 42 00", false},
        {"admin attributes change without attributes",
         [] { return MessagePtr(new SetChannelAdminAttributesRequest); }, "08 64", false},
        {"whisper ignore without a name", [] { return MessagePtr(new WhisperIgnoreParticipantRequest); }, "",
         false},
        {"do-not-disturb request without status", dnd, "", false},
        {"do-not-disturb request with an empty status", dnd, "0A 00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make()->ParseFromString(bytes(c.wire)), c.parses);
    }
}

TEST(ChannelsSchema, UnrecognisedDataSurvivesARoundTrip) {
    struct Case {
        const char* name;
        std::function<MessagePtr()> make;
        std::string wire;
    };
    const Case cases[] = {
        // 9001 is in the range but claimed by nobody; 9600 lies outside it.
        {"notice pin board with unclaimed numbers",
         [] { return MessagePtr(new AudioBroadcastStartingRequest); },
         withAddress("08 05 10 07 18 64 22 08", "82 01 08 C8 B2 04 01 80 D8 04 02")},
        {"node pin board with an unclaimed extension", [] { return MessagePtr(new BroadcastNodeAttributes); },
         "82 02 04 90 FD 01 07"},
        {"whisper do-not-disturb 16 is kept as a value", [] { return MessagePtr(new ParticipantDndStatus); },
         "10 10"},
        {"whisper do-not-disturb 3 is kept as unrecognised",
         [] { return MessagePtr(new ParticipantDndStatus); }, "10 03"},
        {"vote-out 0 is kept as unrecognised", [] { return MessagePtr(new BroadcastParticipantAttributes); },
         "40 00"},
        {"unclaimed registration extension", [] { return MessagePtr(new RegisterResponse); },
         "08 07 12 02 61 62 E2 5D 02 08 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = c.make();
        ASSERT_TRUE(message->ParseFromString(bytes(c.wire)));
        EXPECT_EQ(hex(message->SerializeAsString()), hex(bytes(c.wire)));
    }

    ParticipantDndStatus dnd;
    ASSERT_TRUE(dnd.ParseFromString(bytes("10 03")));
    EXPECT_FALSE(dnd.has_whisper_dnd());
    BroadcastParticipantAttributes attributes;
    ASSERT_TRUE(attributes.ParseFromString(bytes("40 00")));
    EXPECT_FALSE(attributes.has_voteout_status());
    EXPECT_EQ(attributes.voteout_status(), VOTEOUT_GREEN);

    // Known fields first, then extensions in number order, then unrecognised fields.
    GlobalChannelEntry entry;
    ASSERT_TRUE(entry.ParseFromString(bytes("E0 DA 01 05 1A 01 74 10 00 08 64")));
    EXPECT_EQ(hex(entry.SerializeAsString()), "08 64 10 00 1A 01 74 E0 DA 01 05");
}

TEST(ChannelsSchema, ExtensionsParseIntoTheirMessages) {
    RegisterResponse response;
    ASSERT_TRUE(response.ParseFromString(bytes("08 07 12 02 61 62 CA 3F 09 08 01 10 E7 07 18 64 20 10")));
    ASSERT_TRUE(response.HasExtension(register_response_channels));
    const auto& channels = response.GetExtension(register_response_channels);
    EXPECT_EQ(channels.minimum_frequency(), 1u);
    EXPECT_EQ(channels.maximum_frequency(), 999u);
    EXPECT_EQ(channels.default_frequency(), 100u);
    EXPECT_EQ(channels.whisper_audio_codec(), AUDIO_CODEC_SILK);
    EXPECT_EQ(response.GetReflection()->GetUnknownFields(response).field_count(), 0);

    // Without the extension the reader sees its defaults.
    ASSERT_TRUE(response.ParseFromString(bytes("08 07 12 02 61 62")));
    EXPECT_FALSE(response.HasExtension(register_response_channels));
    EXPECT_EQ(response.GetExtension(register_response_channels).maximum_frequency(), 0u);
    EXPECT_EQ(response.GetExtension(register_response_channels).whisper_audio_codec(), AUDIO_CODEC_iLBC);

    AudioBroadcastPinboard pinboard;
    ASSERT_TRUE(pinboard.ParseFromString(bytes("D2 B2 04 02 08 01")));
    ASSERT_TRUE(pinboard.HasExtension(audio_broadcast_pinboard_channels));
    EXPECT_TRUE(pinboard.GetExtension(audio_broadcast_pinboard_channels).channel_whisper());
}

TEST(ChannelsSchema, AbsentFieldsReadAsFirstDeclaredValue) {
    BroadcastParticipantAttributes attributes;
    EXPECT_TRUE(attributes.IsInitialized());
    EXPECT_EQ(attributes.name(), "");
    EXPECT_EQ(attributes.voteout_status(), VOTEOUT_GREEN);
    EXPECT_EQ(attributes.admin_status(), ADMIN_NONE);
    EXPECT_EQ(attributes.dnd_status().public_dnd(), DND_PUBLIC_MUTE_NONE);
    EXPECT_EQ(attributes.dnd_status().whisper_dnd(), DND_WHISPER_MUTE_NONE);
    EXPECT_EQ(BroadcastParticipantUpdate().update_type(), PARTICIPANT_UPDATE_TUNE);
    EXPECT_EQ(BroadcastNodeAttributes().audio_codec(), AUDIO_CODEC_iLBC);
    EXPECT_EQ(AudioBroadcastTerminatedRequest().cause(), AUDIO_BROADCAST_TERMINATION_CAUSE_UNKNOWN);

    ChannelAdminAttributesResponse answer;
    ASSERT_TRUE(answer.ParseFromString(bytes("08 64 42 00 80 01 00")));
    EXPECT_EQ(answer.attributes().floor_time(), 0);
    EXPECT_EQ(answer.attributes().default_floor_time(), 0);
}

TEST(ChannelsSchema, ChangesMergeFieldByField) {
    BroadcastNodeAttributes held;
    ASSERT_TRUE(held.ParseFromString(bytes("08 F4 03 12 01 74 18 10 82 02 04 90 FD 01 07")));
    BroadcastNodeAttributes change;
    change.set_topic("new");
    held.MergeFrom(change);
    EXPECT_EQ(hex(held.SerializeAsString()), "08 F4 03 12 03 6E 65 77 18 10 82 02 04 90 FD 01 07");

    BroadcastParticipantAttributes own;
    own.mutable_dnd_status()->set_public_dnd(DND_PUBLIC_MUTE);
    own.mutable_dnd_status()->set_whisper_dnd(DND_WHISPER_MUTE_CHANNEL);
    BroadcastParticipantAttributes update;
    update.mutable_dnd_status()->set_whisper_dnd(DND_WHISPER_MUTE);
    own.MergeFrom(update);
    EXPECT_EQ(own.dnd_status().public_dnd(), DND_PUBLIC_MUTE);
    EXPECT_EQ(own.dnd_status().whisper_dnd(), DND_WHISPER_MUTE);
}

TEST(ChannelsSchema, EnumerationValidity) {
    struct Case {
        const char* name;
        bool (*isValid)(int);
        std::set<int> valid;
    };
    const Case cases[] = {
        {"ParticipantAdminStatus", ParticipantAdminStatus_IsValid, {0, 1, 2, 3, 4, 5}},
        {"ParticipantVoteoutStatus", ParticipantVoteoutStatus_IsValid, {1, 2, 3}},
        {"ParticipantWhisperDndStatus", ParticipantWhisperDndStatus_IsValid, {0, 1, 2, 16}},
        {"ParticipantPublicDndStatus", ParticipantPublicDndStatus_IsValid, {0, 1}},
        {"BroadcastParticipantUpdateType", BroadcastParticipantUpdateType_IsValid, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int value = -2; value <= 40; ++value)
            EXPECT_EQ(c.isValid(value), c.valid.count(value) == 1) << value;
    }
    EXPECT_EQ(ParticipantAdminStatus_Name(ADMIN_FREQUENCY_OWNER), "ADMIN_FREQUENCY_OWNER");
    EXPECT_EQ(ParticipantAdminStatus_Name(6), "");
}

TEST(ChannelsSchema, WrapperOptionMarksEveryRpcMessageAndTheListedOthers) {
    const Descriptor* refcounted[] = {
        BroadcastNodeAttributes::descriptor(),
        BroadcastParticipantAttributes::descriptor(),
        AudioBroadcastPinboard::descriptor(),
        ChannelAdminAttributes::descriptor(),
        TuneRequest::descriptor(),
        TuneResponse::descriptor(),
        BroadcastServerTuneRequest::descriptor(),
        BroadcastServerTuneResponse::descriptor(),
        AudioBroadcastRequest::descriptor(),
        AudioBroadcastResponse::descriptor(),
        AudioBroadcastTerminateRequest::descriptor(),
        AudioBroadcastRejectRequest::descriptor(),
        AudioBroadcastStartingRequest::descriptor(),
        AudioBroadcastTerminatedRequest::descriptor(),
        BroadcastNodeUpdateRequest::descriptor(),
        BroadcastParticipantUpdateRequest::descriptor(),
        GlobalGetChannelsRequest::descriptor(),
        GlobalGetChannelsResponse::descriptor(),
        SetDndStatusRequest::descriptor(),
        WhisperIgnoreParticipantRequest::descriptor(),
        ChannelAdminAttributesRequest::descriptor(),
        ChannelAdminAttributesResponse::descriptor(),
        SetChannelAdminAttributesRequest::descriptor(),
    };
    const Descriptor* plain[] = {
        ParticipantDndStatus::descriptor(),
        BroadcastNodeAttributesPinBoard::descriptor(),
        BroadcastParticipantUpdate::descriptor(),
        RegisterResponse_ChannelsExtension::descriptor(),
        AudioBroadcastPinboard_ChannelsExtension::descriptor(),
        GlobalChannelEntry::descriptor(),
        ClientServerServiceExceptionCode::descriptor(),
        BroadcastClientServiceExceptionCode::descriptor(),
        ClientBroadcastServiceExceptionCode::descriptor(),
        ClientGandryServiceExceptionCode::descriptor(),
        ChannelAdminAttributesServiceExceptionCode::descriptor(),
    };
    for (const Descriptor* d : refcounted)
        EXPECT_TRUE(d->options().GetExtension(rpc_generate_refcounted)) << d->full_name();
    for (const Descriptor* d : plain)
        EXPECT_FALSE(d->options().HasExtension(rpc_generate_refcounted)) << d->full_name();

    // Whatever the list above says, every argument and result of a channel rpc has a wrapper.
    for (const char* name : {"ClientServerService", "BroadcastClientService", "ClientBroadcastService",
                             "ClientGandryService", "ChannelAdminAttributesService"}) {
        const auto* service = DescriptorPool::generated_pool()->FindServiceByName(name);
        ASSERT_NE(service, nullptr) << name;
        for (int i = 0; i < service->method_count(); ++i) {
            for (const Descriptor* d : {service->method(i)->input_type(), service->method(i)->output_type()})
                EXPECT_TRUE(d->options().GetExtension(rpc_generate_refcounted))
                    << name << "." << service->method(i)->name() << ": " << d->full_name();
        }
    }
}

TEST(ChannelsSchema, ExtensionRangesAndExtensions) {
    struct Range {
        const Descriptor* descriptor;
        int start;
        int end;
    };
    for (Range r : {Range{GlobalChannelEntry::descriptor(), 3001, 4001},
                    Range{BroadcastNodeAttributesPinBoard::descriptor(), 4001, 5001},
                    Range{AudioBroadcastPinboard::descriptor(), 9001, 9501}}) {
        SCOPED_TRACE(r.descriptor->full_name());
        ASSERT_EQ(r.descriptor->extension_range_count(), 1);
        EXPECT_EQ(r.descriptor->extension_range(0)->start, r.start);
        EXPECT_EQ(r.descriptor->extension_range(0)->end, r.end);
    }

    struct Extension {
        const char* name;
        int number;
        const Descriptor* extends;
        const Descriptor* type;
    };
    for (Extension e :
         {Extension{"register_response_channels", 1017, RegisterResponse::descriptor(),
                    RegisterResponse_ChannelsExtension::descriptor()},
          Extension{"audio_broadcast_pinboard_channels", 9002, AudioBroadcastPinboard::descriptor(),
                    AudioBroadcastPinboard_ChannelsExtension::descriptor()}}) {
        SCOPED_TRACE(e.name);
        const FieldDescriptor* ext = DescriptorPool::generated_pool()->FindExtensionByName(e.name);
        ASSERT_NE(ext, nullptr);
        EXPECT_EQ(ext->number(), e.number);
        EXPECT_EQ(ext->containing_type(), e.extends);
        EXPECT_EQ(ext->message_type(), e.type);
        EXPECT_EQ(ext->label(), FieldDescriptor::LABEL_OPTIONAL);
        EXPECT_EQ(ext->file(), e.type->file());
    }
}

TEST(ChannelsSchema, DeclarationOrderIsKeptWhereNumbersDepartFromIt) {
    EXPECT_EQ(fieldNumbers(BroadcastParticipantAttributes::descriptor()), (std::vector<int>{1, 12, 4, 8, 9}));
    EXPECT_EQ(fieldNumbers(BroadcastServerTuneResponse::descriptor()), (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(fieldNumbers(BroadcastNodeAttributes::descriptor()), (std::vector<int>{1, 2, 3, 32}));
    EXPECT_EQ(fieldNumbers(ChannelAdminAttributes::descriptor()), (std::vector<int>{5, 6, 7, 8, 11, 12}));
}

TEST(ChannelsSchema, ServicesListTheirRpcsInWireOrder) {
    using Rpc = std::tuple<const char*, const char*, const char*>;
    struct Case {
        const char* service;
        std::vector<Rpc> rpcs;
        const google::protobuf::EnumDescriptor* codes;
        std::vector<std::pair<const char*, int>> codeValues;
    };
    const Case cases[] = {
        {"ClientServerService",
         {Rpc{"tune", "TuneRequest", "TuneResponse"}, Rpc{"tuneSeekForward", "RpcVoid", "TuneResponse"},
          Rpc{"tuneSeekBackward", "RpcVoid", "TuneResponse"},
          Rpc{"requestWhisper", "AudioBroadcastRequest", "AudioBroadcastResponse"},
          Rpc{"releaseWhisper", "AudioBroadcastTerminateRequest", "RpcVoid"},
          Rpc{"rejectWhisper", "AudioBroadcastRejectRequest", "RpcVoid"},
          Rpc{"addWhisperIgnore", "WhisperIgnoreParticipantRequest", "RpcVoid"},
          Rpc{"removeWhisperIgnore", "WhisperIgnoreParticipantRequest", "RpcVoid"},
          Rpc{"setDndStatus", "SetDndStatusRequest", "RpcVoid"},
          Rpc{"getChannels", "GlobalGetChannelsRequest", "GlobalGetChannelsResponse"}},
         ClientServerServiceExceptionCode_ExceptionCode_descriptor(),
         {{"UNAUTHORIZED", 1},
          {"CHANNEL_LIMIT_EXCEEDED", 7},
          {"PARTICIPANT_BUSY", 8},
          {"PARTICIPANT_AUDIO_INTERRUPTED", 9},
          {"STATE_INVALID", 16},
          {"CANCELLED", 32}}},
        {"BroadcastClientService",
         {Rpc{"keepalive", "RpcVoid", "RpcVoid"},
          Rpc{"tune", "BroadcastServerTuneRequest", "BroadcastServerTuneResponse"},
          Rpc{"requestFloor", "AudioBroadcastRequest", "AudioBroadcastResponse"},
          Rpc{"releaseFloor", "AudioBroadcastTerminateRequest", "RpcVoid"}},
         BroadcastClientServiceExceptionCode_ExceptionCode_descriptor(),
         {{"UNAUTHORIZED", 1}, {"FLOOR_BUSY", 2}, {"STATE_INVALID", 16}}},
        {"ClientBroadcastService",
         {Rpc{"updateNode", "BroadcastNodeUpdateRequest", "RpcVoid"},
          Rpc{"updateParticipant", "BroadcastParticipantUpdateRequest", "RpcVoid"},
          Rpc{"floorStarting", "AudioBroadcastStartingRequest", "RpcVoid"},
          Rpc{"floorTerminated", "AudioBroadcastTerminatedRequest", "RpcVoid"}},
         ClientBroadcastServiceExceptionCode_ExceptionCode_descriptor(),
         {{"STATE_INVALID", 16}}},
        {"ClientGandryService",
         {Rpc{"whisperStarting", "AudioBroadcastStartingRequest", "RpcVoid"},
          Rpc{"whisperTerminated", "AudioBroadcastTerminatedRequest", "RpcVoid"},
          Rpc{"keepalive", "RpcVoid", "RpcVoid"}},
         ClientGandryServiceExceptionCode_ExceptionCode_descriptor(),
         {{"STATE_INVALID", 16}}},
        {"ChannelAdminAttributesService",
         {Rpc{"getAttributes", "ChannelAdminAttributesRequest", "ChannelAdminAttributesResponse"},
          Rpc{"setAttributes", "SetChannelAdminAttributesRequest", "RpcVoid"}},
         ChannelAdminAttributesServiceExceptionCode_ExceptionCode_descriptor(),
         {{"UNAUTHORIZED", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        const auto* service = DescriptorPool::generated_pool()->FindServiceByName(c.service);
        ASSERT_NE(service, nullptr);
        const auto* file = service->file();
        EXPECT_EQ(file->name(), std::string(c.service) + ".proto");
        ASSERT_EQ(service->method_count(), static_cast<int>(c.rpcs.size()));
        for (int i = 0; i < service->method_count(); ++i) {
            const auto* method = service->method(i);
            EXPECT_EQ(method->name(), std::get<0>(c.rpcs[i]));
            EXPECT_EQ(method->input_type()->full_name(), std::get<1>(c.rpcs[i]));
            EXPECT_EQ(method->output_type()->full_name(), std::get<2>(c.rpcs[i]));
            EXPECT_FALSE(method->options().HasExtension(rpc_method_events));
        }
        // Exactly two declarations: the field-less code holder, then the service.
        ASSERT_EQ(file->message_type_count(), 1);
        EXPECT_EQ(file->message_type(0)->name(), std::string(c.service) + "ExceptionCode");
        EXPECT_EQ(file->message_type(0)->field_count(), 0);
        EXPECT_EQ(file->enum_type_count(), 0);
        EXPECT_EQ(file->service_count(), 1);
        EXPECT_EQ(c.codes->containing_type(), file->message_type(0));
        EXPECT_EQ(c.codes->name(), "ExceptionCode");
        ASSERT_EQ(c.codes->value_count(), static_cast<int>(c.codeValues.size()));
        for (int i = 0; i < c.codes->value_count(); ++i) {
            EXPECT_EQ(c.codes->value(i)->name(), c.codeValues[i].first);
            EXPECT_EQ(c.codes->value(i)->number(), c.codeValues[i].second);
        }
        EXPECT_TRUE(file->options().has_cc_generic_services());
        EXPECT_FALSE(file->options().cc_generic_services());
        EXPECT_TRUE(file->options().has_java_generic_services());
        EXPECT_FALSE(file->options().java_generic_services());
    }
}

TEST(ChannelsSchema, FilesHaveNoPackageAndTheChannelsPackageOptions) {
    const char* files[] = {
        "ParticipantAdminStatus.proto",
        "ParticipantVoteoutStatus.proto",
        "ParticipantDndStatus.proto",
        "BroadcastNodeAttributesPinBoard.proto",
        "BroadcastNodeAttributes.proto",
        "BroadcastParticipantAttributes.proto",
        "BroadcastParticipantUpdateType.proto",
        "BroadcastParticipantUpdate.proto",
        "TuneRequest.proto",
        "TuneResponse.proto",
        "BroadcastServerTuneRequest.proto",
        "BroadcastServerTuneResponse.proto",
        "RegisterResponse_Channels.proto",
        "AudioBroadcastRequest.proto",
        "AudioBroadcastResponse.proto",
        "AudioBroadcastTerminateRequest.proto",
        "AudioBroadcastRejectRequest.proto",
        "AudioBroadcastStartingRequest.proto",
        "AudioBroadcastTerminatedRequest.proto",
        "AudioBroadcastPinboard.proto",
        "AudioBroadcastPinboard_Channels.proto",
        "BroadcastNodeUpdateRequest.proto",
        "BroadcastParticipantUpdateRequest.proto",
        "GlobalGetChannels.proto",
        "SetDndStatusRequest.proto",
        "WhisperIgnoreParticipantRequest.proto",
        "ChannelAdminAttributes.proto",
        "ChannelAdminAttributesRequest.proto",
        "ChannelAdminAttributesResponse.proto",
        "SetChannelAdminAttributesRequest.proto",
        "ClientServerService.proto",
        "BroadcastClientService.proto",
        "ClientBroadcastService.proto",
        "ClientGandryService.proto",
        "ChannelAdminAttributesService.proto",
    };
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const auto* file = DescriptorPool::generated_pool()->FindFileByName(name);
        ASSERT_NE(file, nullptr);
        const std::string base(name, std::string(name).size() - 6);
        EXPECT_EQ(file->package(), "");
        EXPECT_EQ(file->options().java_package(), "com.orvane.zelk.channels");
        // The registration extension's file is the one that departs from the naming rule.
        EXPECT_EQ(file->options().java_outer_classname(), base == "RegisterResponse_Channels"
                                                              ? "RegisterResponse_ChannelsExtensionProto"
                                                              : base + "Proto");
    }
}

} // namespace
