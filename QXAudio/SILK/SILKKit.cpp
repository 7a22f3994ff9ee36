#include "QXAudio/SILK/SILKKit.h"

#include <opus/opus.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace SILKKit {
namespace {

// ---------------------------------------------------------------------------------------
// The mapping onto libopus, in one place.
//
// The kit's settings become public libopus settings only:
//   every stream            OPUS_APPLICATION_VOIP, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)
//   maxInternalSampleRate   OPUS_SET_BANDWIDTH: 8000 narrow, 12000 medium, 16000 and 24000 wide
//   bitRate                 OPUS_SET_BITRATE, held within SILK's range (see below)
//   complexity 0, 1, 2      OPUS_SET_COMPLEXITY 0, 5, 10
//   useInbandFEC            OPUS_SET_INBAND_FEC
//   packetLossPercentage    OPUS_SET_PACKET_LOSS_PERC
//   useDTX                  OPUS_SET_DTX
// The settings are checked on every encode, in the order of encoderRules, and applied to the
// Opus encoder only when they change. libopus failures become ErrorInternalEncoder when
// encoding and ErrorPayloadBitErrors when decoding.
// ---------------------------------------------------------------------------------------

constexpr int apiSampleRates[] = {8000, 12000, 16000, 24000, 48000};

struct BandwidthEntry {
    int internalSampleRate;
    int opusBandwidth;
};
constexpr BandwidthEntry bandwidths[] = {
    {8000, OPUS_BANDWIDTH_NARROWBAND},
    {12000, OPUS_BANDWIDTH_MEDIUMBAND},
    {16000, OPUS_BANDWIDTH_WIDEBAND},
    {24000, OPUS_BANDWIDTH_WIDEBAND},
};

constexpr int opusComplexities[] = {0, 5, 10};

constexpr int packetMilliseconds[] = {20, 40, 60, 80, 100};

// libopus leaves SILK for its other coding modes well outside this range of bit rates, so the
// target is held inside it and every packet stays SILK-only.
constexpr int minimumBitRate = 5000;
constexpr int maximumBitRate = 40000;

// One Opus packet of one frame is at most this long; libopus writes here and the kit copies
// out, so that a packet too long for the caller is refused instead of silently shrunk.
constexpr int scratchBytes = 1275;

// 100 ms at 48 kHz: the longest packet.
constexpr int maximumPacketSamples = 4800;

bool isApiSampleRate(int rate) {
    return std::find(std::begin(apiSampleRates), std::end(apiSampleRates), rate) != std::end(apiSampleRates);
}

const BandwidthEntry* bandwidthFor(int internalSampleRate) {
    for (const BandwidthEntry& entry : bandwidths) {
        if (entry.internalSampleRate == internalSampleRate) {
            return &entry;
        }
    }
    return nullptr;
}

bool isPacketSize(const EncoderControl& c) {
    for (int ms : packetMilliseconds) {
        if (static_cast<long long>(c.packetSize) * 1000 == static_cast<long long>(ms) * c.apiSampleRate) {
            return true;
        }
    }
    return false;
}

bool isFlag(int value) {
    return value == 0 || value == 1;
}

struct SettingRule {
    int code;
    bool (*valid)(const EncoderControl&);
};
constexpr SettingRule encoderRules[] = {
    {ErrorSampleRate,
     [](const EncoderControl& c) { return isApiSampleRate(c.apiSampleRate) && bandwidthFor(c.maxInternalSampleRate); }},
    {ErrorPacketSize, isPacketSize},
    {ErrorLossRate, [](const EncoderControl& c) { return c.packetLossPercentage >= 0 && c.packetLossPercentage <= 100; }},
    {ErrorComplexity, [](const EncoderControl& c) { return c.complexity >= 0 && c.complexity <= 2; }},
    {ErrorInbandFEC, [](const EncoderControl& c) { return isFlag(c.useInbandFEC); }},
    {ErrorDTX, [](const EncoderControl& c) { return isFlag(c.useDTX); }},
};

constexpr std::size_t alignedSize(std::size_t size) {
    return (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
}

// The kit's part of an encoder state; the Opus encoder follows it in the same block. A block
// of zeros is a state whose Opus encoder starts on the first encode.
struct EncoderHeader {
    // Settings in force in the Opus encoder; an API rate of 0 means it has not started.
    EncoderControl applied;
    // 10 ms blocks handed in and not yet coded, waiting for the packet to complete.
    std::int32_t pendingSamples;
    std::int16_t pending[maximumPacketSamples];
    // The longest packet the coder may write (0: libopus's own limit).
    std::int32_t maxPacketBytes;
};
constexpr std::size_t encoderOffset = alignedSize(sizeof(EncoderHeader));

struct DecoderHeader {
    // The rate the Opus decoder runs at; 0 means it has not started.
    std::int32_t apiSampleRate;
};
constexpr std::size_t decoderOffset = alignedSize(sizeof(DecoderHeader));

EncoderHeader* encoderHeader(void* state) {
    return static_cast<EncoderHeader*>(state);
}

OpusEncoder* opusEncoder(void* state) {
    return reinterpret_cast<OpusEncoder*>(static_cast<std::uint8_t*>(state) + encoderOffset);
}

DecoderHeader* decoderHeader(void* state) {
    return static_cast<DecoderHeader*>(state);
}

OpusDecoder* opusDecoder(void* state) {
    return reinterpret_cast<OpusDecoder*>(static_cast<std::uint8_t*>(state) + decoderOffset);
}

int checkSettings(const EncoderControl& control) {
    for (const SettingRule& rule : encoderRules) {
        if (!rule.valid(control)) {
            return rule.code;
        }
    }
    return ErrorNone;
}

// Brings the Opus encoder to the control record's settings, changing only what differs from
// the settings in force. A new API rate starts a new Opus stream; a new rate or packet size
// drops the blocks waiting for the old packet.
int applySettings(void* state, const EncoderControl& wanted) {
    EncoderHeader& header = *encoderHeader(state);
    OpusEncoder* encoder = opusEncoder(state);
    const bool restart = header.applied.apiSampleRate != wanted.apiSampleRate;
    if (restart) {
        header.applied.apiSampleRate = 0;
        if (opus_encoder_init(encoder, wanted.apiSampleRate, 1, OPUS_APPLICATION_VOIP) != OPUS_OK ||
            opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)) != OPUS_OK) {
            return ErrorInternalEncoder;
        }
    }
    if (restart || header.applied.packetSize != wanted.packetSize) {
        header.pendingSamples = 0;
    }
    const EncoderControl& in = header.applied;
    int result = OPUS_OK;
    if (result == OPUS_OK && (restart || in.maxInternalSampleRate != wanted.maxInternalSampleRate)) {
        result = opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(bandwidthFor(wanted.maxInternalSampleRate)->opusBandwidth));
    }
    if (result == OPUS_OK && (restart || in.bitRate != wanted.bitRate)) {
        const int bitRate = std::clamp<int>(wanted.bitRate, minimumBitRate, maximumBitRate);
        result = opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bitRate));
    }
    if (result == OPUS_OK && (restart || in.complexity != wanted.complexity)) {
        result = opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(opusComplexities[wanted.complexity]));
    }
    if (result == OPUS_OK && (restart || in.useInbandFEC != wanted.useInbandFEC)) {
        result = opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(wanted.useInbandFEC));
    }
    if (result == OPUS_OK && (restart || in.packetLossPercentage != wanted.packetLossPercentage)) {
        result = opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(wanted.packetLossPercentage));
    }
    if (result == OPUS_OK && (restart || in.useDTX != wanted.useDTX)) {
        result = opus_encoder_ctl(encoder, OPUS_SET_DTX(wanted.useDTX));
    }
    if (result != OPUS_OK) {
        // Settings half applied: apply them all again on the next encode.
        header.applied.apiSampleRate = 0;
        return ErrorInternalEncoder;
    }
    header.applied = wanted;
    return ErrorNone;
}

constexpr EncoderControl defaultEncoderSettings = {16000, 16000, 320, 20000, 0, 2, 0, 0};

} // namespace

int getEncoderSize(std::int32_t* bytes) {
    if (bytes == nullptr) {
        return ErrorInternalEncoder;
    }
    *bytes = static_cast<std::int32_t>(encoderOffset + static_cast<std::size_t>(opus_encoder_get_size(1)));
    return ErrorNone;
}

int initEncoder(void* state, EncoderControl* control) {
    if (state == nullptr) {
        return ErrorInternalEncoder;
    }
    std::memset(state, 0, encoderOffset);
    if (control != nullptr) {
        *control = defaultEncoderSettings;
    }
    return ErrorNone;
}

int encode(void* state, const EncoderControl* control, const std::int16_t* samples, std::int32_t sampleCount,
           std::uint8_t* payload, std::int16_t* payloadBytes) {
    if (state == nullptr || control == nullptr || payloadBytes == nullptr) {
        return ErrorInternalEncoder;
    }
    const int space = std::max<int>(*payloadBytes, 0);
    *payloadBytes = 0;
    if (const int code = checkSettings(*control); code != ErrorNone) {
        return code;
    }
    if (const int code = applySettings(state, *control); code != ErrorNone) {
        return code;
    }
    EncoderHeader& header = *encoderHeader(state);
    const int packetSamples = control->packetSize;
    const int blockSamples = control->apiSampleRate / 100;
    if (sampleCount < 0 || sampleCount % blockSamples != 0 || header.pendingSamples + sampleCount > packetSamples ||
        (sampleCount > 0 && samples == nullptr)) {
        return ErrorInputLength;
    }
    const std::int16_t* frame = samples;
    if (header.pendingSamples > 0 || sampleCount < packetSamples) {
        std::copy(samples, samples + sampleCount, header.pending + header.pendingSamples);
        header.pendingSamples += sampleCount;
        if (header.pendingSamples < packetSamples) {
            return ErrorNone;
        }
        frame = header.pending;
    }
    header.pendingSamples = 0;
    unsigned char scratch[scratchBytes];
    // With a cap libopus lowers the rate of a packet that would be longer (the first one of
    // speech after silence can come out at twice the target) instead of writing it whole.
    const int limit = header.maxPacketBytes > 0 ? std::min(header.maxPacketBytes, scratchBytes) : scratchBytes;
    const opus_int32 written = opus_encode(opusEncoder(state), frame, packetSamples, scratch, limit);
    if (written < 0) {
        return ErrorInternalEncoder;
    }
    if (control->useDTX && written <= 1) {
        // Nothing to send in a silent stretch.
        return ErrorNone;
    }
    if (written > space || payload == nullptr) {
        return ErrorPayloadSpace;
    }
    std::memcpy(payload, scratch, static_cast<std::size_t>(written));
    *payloadBytes = static_cast<std::int16_t>(written);
    return ErrorNone;
}

int setMaxPacketBytes(void* state, std::int32_t bytes) {
    if (state == nullptr) {
        return ErrorInternalEncoder;
    }
    if (bytes < 0) {
        return ErrorPayloadSpace;
    }
    encoderHeader(state)->maxPacketBytes = bytes;
    return ErrorNone;
}

int getDecoderSize(std::int32_t* bytes) {
    if (bytes == nullptr) {
        return ErrorPayloadBitErrors;
    }
    *bytes = static_cast<std::int32_t>(decoderOffset + static_cast<std::size_t>(opus_decoder_get_size(1)));
    return ErrorNone;
}

int initDecoder(void* state) {
    if (state == nullptr) {
        return ErrorPayloadBitErrors;
    }
    std::memset(state, 0, decoderOffset);
    return ErrorNone;
}

int decode(void* state, DecoderControl* control, int lost, const std::uint8_t* payload, std::int32_t payloadLength,
           std::int16_t* samples, std::int16_t* sampleCount) {
    if (state == nullptr || control == nullptr || sampleCount == nullptr) {
        return ErrorPayloadBitErrors;
    }
    const int capacity = samples == nullptr ? 0 : std::max<int>(*sampleCount, 0);
    *sampleCount = 0;
    if (!isApiSampleRate(control->apiSampleRate)) {
        return ErrorSampleRate;
    }
    DecoderHeader& header = *decoderHeader(state);
    OpusDecoder* decoder = opusDecoder(state);
    if (header.apiSampleRate != control->apiSampleRate) {
        header.apiSampleRate = 0;
        if (opus_decoder_init(decoder, control->apiSampleRate, 1) != OPUS_OK) {
            return ErrorPayloadBitErrors;
        }
        header.apiSampleRate = control->apiSampleRate;
    }
    control->moreInternalFrames = 0;
    control->inbandFECOffset = 0;
    int produced;
    if (lost) {
        // libopus conceals only whole 2.5 ms steps, so ask for exactly the last packet's
        // length (20 ms before the first packet).
        opus_int32 duration = 0;
        if (opus_decoder_ctl(decoder, OPUS_GET_LAST_PACKET_DURATION(&duration)) != OPUS_OK || duration <= 0) {
            duration = control->apiSampleRate / 50;
        }
        if (duration > capacity) {
            return ErrorPayloadBitErrors;
        }
        produced = opus_decode(decoder, nullptr, 0, samples, duration, 0);
    } else {
        if (payloadLength > maxPayloadBytes) {
            return ErrorPayloadSize;
        }
        if (payload == nullptr || payloadLength <= 0) {
            return ErrorPayloadBitErrors;
        }
        produced = opus_decode(decoder, payload, payloadLength, samples, capacity, 0);
        if (produced >= 0) {
            control->frameSize = opus_packet_get_samples_per_frame(payload, control->apiSampleRate);
            control->framesPerPacket = opus_packet_get_nb_frames(payload, payloadLength);
        }
    }
    if (produced < 0) {
        return ErrorPayloadBitErrors;
    }
    *sampleCount = static_cast<std::int16_t>(produced);
    return ErrorNone;
}

} // namespace SILKKit
