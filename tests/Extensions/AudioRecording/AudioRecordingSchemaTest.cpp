// Wire form and descriptors of the audio-recording messages and service, on protoc's own
// classes.

#include "tests/Extensions/ExtensionSchemaSupport.h"

#include "AudioCodec.pb.h"
#include "AudioRecordingMetadata.pb.h"
#include "AudioRecordingPlayback.pb.h"
#include "AudioRecordingType.pb.h"
#include "GandryClientAudioRecordingService.pb.h"
#include "RequestAudioRecording.pb.h"
#include "TerminateAudioRecording.pb.h"
#include "TerminateAudioRecordingPlayback.pb.h"

using namespace SchemaTest;

namespace {

// Sets ip 1 and port 2, which encode as 08 01 10 02. Inside a message they form a length-delimited
// field of 4 bytes, as 5A 04 in the playback answer, where 0x5A is field 11 (11 × 8 + 2).
void fillAddress(SocketAddress& address) {
    address.set_ip_address(1);
    address.set_port(2);
}

// Every field of a playback answer except the codec (field 13), in number order.
#define PLAYBACK_WITHOUT_CODEC "08 01 10 02 40 03 48 04 50 05 5A 04 08 01 10 02 60 06"

TEST(AudioRecordingSchema, GoldenBytes) {
    const GoldenCase cases[] = {
        {"an offline whisper for abc",
         [] {
             // Fields are written in number order, not set order: type as field 1 (08 04), then
             // the name as field 3 (1A, which is 3 × 8 + 2).
             return make<AudioRecordingRequest>([](auto& m) {
                 m.set_destination_name("abc");
                 m.set_type(RECORDING_OFFLINE_WHISPER);
             });
         },
         "08 04 1A 03 61 62 63"},
        {"an offline whisper without addressee",
         [] { return make<AudioRecordingRequest>([](auto& m) { m.set_type(RECORDING_OFFLINE_WHISPER); }); },
         "08 04"},
        {"the recording's address and time limit",
         [] {
             // The address is field 1, nested with length 4, and the time limit of 60 is 0x3C in
             // field 2.
             return make<AudioRecordingResponse>([](auto& m) {
                 fillAddress(*m.mutable_broadcast_address());
                 m.set_time_limit(60);
             });
         },
         "0A 04 08 01 10 02  10 3C"},
        {"ending a recording carries nothing",
         [] { return make<TerminateAudioRecordingRequest>([](auto&) {}); }, ""},
        {"the stored recording, with the protocol's spelling of its length",
         [] {
             // duraiton_millis is the schema's own spelling. 1999 is 15 × 128 + 79, so its varint
             // is CF (79 = 0x4F plus the continuation bit) followed by 0F.
             return make<TerminateAudioRecordingResponse>([](auto& m) {
                 m.set_recording_id(9);
                 m.set_duraiton_millis(1999);
             });
         },
         "08 09 10 CF 0F"},
        {"playback of recording 300 from the start",
         [] {
             // The start offset is set explicitly, so 0 is written as 10 00.
             return make<AudioRecordingPlaybackRequest>([](auto& m) {
                 m.set_recording_id(300);
                 m.set_start_offset_millis(0);
             });
         },
         "08 AC 02 10 00"},
        {"a playback answer: keys 08 10 40 48 50 5A 60 68",
         [] {
             // Fields are set in reverse but written in number order. The codec is field 13, key
             // 0x68 (13 × 8), and SILK's value 16 is written as 0x10.
             return make<AudioRecordingPlaybackResponse>([](auto& m) {
                 m.set_audio_codec(AUDIO_CODEC_SILK);
                 m.set_last_sequence_number(6);
                 fillAddress(*m.mutable_playback_address());
                 m.set_destination_id(5);
                 m.set_source_id(4);
                 m.set_message_id(3);
                 m.set_duration_millis(2);
                 m.set_recording_id(1);
             });
         },
         PLAYBACK_WITHOUT_CODEC " 68 10"},
        {"stopping a playback carries nothing",
         [] { return make<TerminateAudioRecordingPlaybackRequest>([](auto&) {}); }, ""},
        {"recording metadata: numbers 3 and 4 are skipped",
         [] {
             // Fields 3 and 4 are absent from the bytes: type is field 5 (key 28) and the codec is
             // field 10 (key 50), where iLBC is written as 00.
             return make<AudioRecordingMetadata>([](auto& m) {
                 m.set_gandry_id(1);
                 m.set_timestamp(2);
                 m.set_type(RECORDING_OFFLINE_WHISPER);
                 m.set_duration_millis(5);
                 m.set_source_id(6);
                 m.set_destination_id(7);
                 m.set_last_sequence_number(8);
                 m.set_audio_codec(AUDIO_CODEC_iLBC);
             });
         },
         "08 01 10 02 28 04 30 05 38 06 40 07 48 08 50 00"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

TEST(AudioRecordingSchema, Decoding) {
    const auto& playback = AudioRecordingPlaybackResponse::default_instance();
    // Each case parses the hex, and the cases marked false are those named incomplete or lacking a
    // field. Fields may arrive in any order, as the metadata case shows with 28 06 last. In the
    // unknown-fields case, keys 18 to 38 are fields 3 to 7, which are absent from the playback
    // answer, so five unknown entries are kept and the answer stays complete.
    const DecodeCase cases[] = {
        {"a request without type is incomplete, whatever else it carries",
         AudioRecordingRequest::default_instance(), "10 05 1A 01 61", false},
        {"type 6 is not a kind of recording: unknown field 1, and the request is incomplete",
         AudioRecordingRequest::default_instance(), "08 06", false,
         [](const auto& m) {
             // 6 lies outside AudioRecordingType, whose values run 0 to 5, so it is stored as
             // unknown field 1 and type reads as absent, leaving the request incomplete.
             EXPECT_FALSE(as<AudioRecordingRequest>(m).has_type());
             EXPECT_EQ(unknownVarint(m, 1), 6u);
         }},
        {"codec 5 is not a codec: unknown field 13, and the answer is incomplete", playback,
         PLAYBACK_WITHOUT_CODEC " 68 05", false,
         [](const auto& m) {
             // 5 is kept as unknown field 13, so the answer is incomplete even though every other
             // field is present.
             EXPECT_FALSE(as<AudioRecordingPlaybackResponse>(m).has_audio_codec());
             EXPECT_EQ(unknownVarint(m, 13), 5u);
         }},
        {"codec 16 is SILK", playback, PLAYBACK_WITHOUT_CODEC " 68 10", true,
         [](const auto& m) {
             // The same bytes with 10 in field 13 decode to SILK.
             EXPECT_EQ(as<AudioRecordingPlaybackResponse>(m).audio_codec(), AUDIO_CODEC_SILK);
         }},
        {"fields 3 to 7 of an answer are kept unknown", playback,
         PLAYBACK_WITHOUT_CODEC " 68 10  18 01 20 01 28 01 30 01 38 01", true,
         [](const auto& m) { EXPECT_EQ(unknownCount(m), 5); }},
        {"an answer without the last sequence number", playback,
         "08 01 10 02 40 03 48 04 50 05 5A 04 08 01 10 02 68 10", false},
        {"an answer whose address lacks the port", playback,
         "08 01 10 02 40 03 48 04 50 05 5A 02 08 01 60 06 68 10", false},
        {"a recording address without port", AudioRecordingResponse::default_instance(), "0A 02 08 01 10 3C",
         false},
        {"a received field of an empty request is written back",
         TerminateAudioRecordingRequest::default_instance(), "08 01", true},
        {"the same for the playback stop", TerminateAudioRecordingPlaybackRequest::default_instance(),
         "12 01 61", true},
        {"the stored recording without its length", TerminateAudioRecordingResponse::default_instance(),
         "08 09", false},
        {"metadata with type 6: unknown field 5", AudioRecordingMetadata::default_instance(),
         "08 01 10 02 30 05 38 06 40 07 48 08 50 00  28 06", false,
         [](const auto& m) { EXPECT_EQ(unknownVarint(m, 5), 6u); }},
    };
    // The cases that lack a field drop the bytes for it: 60 06 for the last sequence number, or
    // the port's 10 02 inside the address, whose length falls from 04 to 02.
    for (const auto& c : cases)
        checkDecode(c);
}

// Methods are checked in order. temrinateRecording keeps the schema's spelling, and only
// terminateRecordingPlayback answers with RpcVoid.
TEST(AudioRecordingSchema, Service) {
    checkService(
        "GandryClientAudioRecordingService",
        {
            {"requestRecording", "AudioRecordingRequest", "AudioRecordingResponse"},
            {"temrinateRecording", "TerminateAudioRecordingRequest", "TerminateAudioRecordingResponse"},
            {"requestRecordingPlayback", "AudioRecordingPlaybackRequest", "AudioRecordingPlaybackResponse"},
            {"terminateRecordingPlayback", "TerminateAudioRecordingPlaybackRequest", "RpcVoid"},
        });
}

// AudioRecordingType runs from 0 to 5 with no gaps.
TEST(AudioRecordingSchema, Enumerations) {
    checkEnum("AudioRecordingType", {{"RECORDING_NONE", 0},
                                     {"RECORDING_FREQUENCY_WHISPER", 1},
                                     {"RECORDING_FRIENDS_WHISPER", 2},
                                     {"RECORDING_PUBLIC_FLOOR", 3},
                                     {"RECORDING_OFFLINE_WHISPER", 4},
                                     {"RECORDING_FREQUENCY_KEY_REQUEST", 5}});
    // PARTICIPANT_BUSY is 4 here, not the 8 of the other services.
    checkEnum("GandryClientAudioRecordingServiceExceptionCode.ExceptionCode", {{"UNAUTHORIZED", 1},
                                                                               {"NOT_FOUND", 2},
                                                                               {"NOT_AVAILABLE", 3},
                                                                               {"PARTICIPANT_BUSY", 4},
                                                                               {"STATE_INVALID", 16}});
}

// Rows give the file, package, outer class and imports. AudioRecordingType.proto imports nothing,
// and the service file asks for generic services for Cc only, unlike the admin service's
// CcAndJava.
TEST(AudioRecordingSchema, Files) {
    const char* pkg = "com.orvane.zelk.audiorecording";
    const FileRow rows[] = {
        {"AudioRecordingType.proto", pkg, "AudioRecordingTypeProto", {}},
        {"RequestAudioRecording.proto",
         pkg,
         "RequestAudioRecordingProto",
         {"RpcOptions.proto", "AudioRecordingType.proto", "SocketAddress.proto"}},
        {"TerminateAudioRecording.proto", pkg, "TerminateAudioRecordingProto", {"RpcOptions.proto"}},
        {"AudioRecordingPlayback.proto",
         pkg,
         "AudioRecordingPlaybackProto",
         {"RpcOptions.proto", "SocketAddress.proto", "AudioCodec.proto"}},
        {"TerminateAudioRecordingPlayback.proto",
         pkg,
         "TerminateAudioRecordingPlaybackProto",
         {"RpcOptions.proto"}},
        {"AudioRecordingMetadata.proto",
         pkg,
         "AudioRecordingMetadataProto",
         {"RpcOptions.proto", "AudioRecordingType.proto", "AudioCodec.proto"}},
        {"GandryClientAudioRecordingService.proto",
         pkg,
         "GandryClientAudioRecordingServiceProto",
         {"RpcOptions.proto", "RpcVoid.proto", "RequestAudioRecording.proto", "TerminateAudioRecording.proto",
          "AudioRecordingPlayback.proto", "TerminateAudioRecordingPlayback.proto"},
         GenericServices::Cc},
    };
    for (const auto& row : rows)
        checkFile(row);
}

// All eight messages carry the wrapper option, including the stored metadata; the exception-code
// holder does not.
TEST(AudioRecordingSchema, WrapperOption) {
    for (const char* name : {"AudioRecordingRequest", "AudioRecordingResponse",
                             "TerminateAudioRecordingRequest", "TerminateAudioRecordingResponse",
                             "AudioRecordingPlaybackRequest", "AudioRecordingPlaybackResponse",
                             "TerminateAudioRecordingPlaybackRequest", "AudioRecordingMetadata"})
        EXPECT_TRUE(refcounted(name)) << name;
    EXPECT_FALSE(refcounted("GandryClientAudioRecordingServiceExceptionCode"));
}

} // namespace
