// The SILK codec classes beside libopus called directly on the same frames with the same
// settings, in the same run: 5 s of the speech-like test signal through pullEncode (640-byte
// capture blocks) and its packets through pullDecode (742-byte requests, as the audio output
// asks). The ratio of each pair is the figure; the classes add staging and checks only.
#include "QXAudio/SILK/CSILKDecoder.h"
#include "QXAudio/SILK/CSILKEncoder.h"
#include "QXThreads/CDataBuffer.h"
#include "bench/RunBeside.h"
#include "bench/SILKBenchSupport.h"

#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using namespace SILKBenchSupport;

// One pass of the signal through the encoder class; returns the bytes of its packets.
std::size_t encodeWithClass(CSILKEncoder& encoder) {
    std::uint8_t space[1275];
    std::size_t bytes = 0;
    encoder.reset();
    SILKTestSupport::CBlockProvider provider(speech(), 640);
    for (;;) {
        CDataBuffer output(space, sizeof(space), CDataBuffer::ModeBorrow);
        const int written = encoder.pullEncode(output, &provider);
        if (written <= 0) {
            return bytes;
        }
        bytes += static_cast<std::size_t>(written);
    }
}

// The same frames through libopus set up as the kit sets it up for the system's settings.
std::size_t encodeDirect(OpusEncoder* encoder) {
    unsigned char space[1275];
    std::size_t bytes = 0;
    if (opus_encoder_init(encoder, rate, 1, OPUS_APPLICATION_VOIP) != OPUS_OK) {
        throw std::runtime_error("opus_encoder_init");
    }
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(14000));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(0));
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(0));
    opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(0));
    opus_encoder_ctl(encoder, OPUS_SET_DTX(0));
    for (std::size_t at = 0; at + packetSamples <= speech().size(); at += packetSamples) {
        bytes += static_cast<std::size_t>(opus_encode(encoder, speech().data() + at, packetSamples, space, 1275));
    }
    return bytes;
}

// One pass of the packets through the decoder class in 742-byte requests.
std::size_t decodeWithClass(CSILKDecoder& decoder) {
    std::vector<std::uint8_t> pcm(742);
    std::size_t delivered = 0;
    decoder.reset();
    SILKTestSupport::CFrameProvider provider(packets());
    for (;;) {
        CDataBuffer request(pcm.data(), 742, CDataBuffer::ModeBorrow);
        const int got = decoder.pullDecode(request, &provider);
        if (got <= 0) {
            return delivered;
        }
        delivered += static_cast<std::size_t>(got);
    }
}

std::size_t decodeDirect(OpusDecoder* decoder) {
    std::int16_t pcm[1024];
    std::size_t delivered = 0;
    if (opus_decoder_init(decoder, rate, 1) != OPUS_OK) {
        throw std::runtime_error("opus_decoder_init");
    }
    for (const Packet& packet : packets()) {
        delivered += static_cast<std::size_t>(
            opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()), pcm, 1024, 0));
    }
    return delivered * 2;
}

// Reports each one's time per pass and their ratio.
template <typename Ours, typename Baseline>
void runBesideLibopus(benchmark::State& state, Ours ours, Baseline baseline) {
    const BesideTimes times = runBeside(state, ours, baseline);
    state.counters["class_ms"] = times.ours * 1000.0;
    state.counters["libopus_ms"] = times.baseline * 1000.0;
    state.counters["ratio"] = times.ours / times.baseline;
}

void BM_PullEncodeBesideLibopus(benchmark::State& state) {
    CSILKEncoder encoder(rate);
    configure(encoder);
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(opus_encoder_get_size(1)));
    auto* direct = reinterpret_cast<OpusEncoder*>(memory.data());
    runBesideLibopus(state, [&] { return encodeWithClass(encoder); }, [&] { return encodeDirect(direct); });
}

void BM_PullDecodeBesideLibopus(benchmark::State& state) {
    CSILKDecoder decoder(rate);
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(opus_decoder_get_size(1)));
    auto* direct = reinterpret_cast<OpusDecoder*>(memory.data());
    runBesideLibopus(state, [&] { return decodeWithClass(decoder); }, [&] { return decodeDirect(direct); });
}

BENCHMARK(BM_PullEncodeBesideLibopus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullDecodeBesideLibopus)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
