// The iLBC codec classes, in the same run as their baselines, on 5 s of the speech-like test
// signal in both modes:
// - the encoder's real-time factor (encode time / audio time, one core), beside the time
//   libavcodec takes to decode the same audio;
// - the decoder path (pullDecode in 742-byte requests, as the audio output asks) beside
//   libavcodec's iLBC decoder called directly on the same frames.
#include "QXAudio/CAudioDecoder.h"
#include "QXAudio/CAudioEncoder.h"
#include "QXAudio/iLBC/CIPhoneIlbcCodec.h"
#include "QXThreads/CDataBuffer.h"
#include "bench/RunBeside.h"
#include "tests/Platform/Audio/IlbcTestSignals.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Frame = std::vector<std::uint8_t>;
constexpr double audioSeconds = 5.0;

const std::vector<std::int16_t>& speech() {
    static const std::vector<std::int16_t> samples = IlbcTestSignals::speechLike(static_cast<int>(8000 * audioSeconds));
    return samples;
}

class CBlockProvider : public CAudioEncoder::CInputProvider {
public:
    int audioEncoderProvideInput(CDataBuffer& pcm) override {
        const std::size_t n = std::min<std::size_t>(160, speech().size() - position);
        if (n > 0) {
            pcm.setData(const_cast<std::int16_t*>(speech().data() + position), static_cast<std::uint32_t>(n * 2),
                        CDataBuffer::ModeBorrow);
        }
        position += n;
        return 0;
    }
    std::size_t position = 0;
};

class CFrameProvider : public CAudioDecoder::CInputProvider {
public:
    explicit CFrameProvider(const std::vector<Frame>& list) : frames(list) {}
    int audioDecoderProvideInput(CDataBuffer& frame) override {
        if (next == frames.size()) return 0;
        const Frame& f = frames[next++];
        frame.setData(const_cast<std::uint8_t*>(f.data()), static_cast<std::uint32_t>(f.size()), CDataBuffer::ModeBorrow);
        return 1;
    }

private:
    const std::vector<Frame>& frames;
    std::size_t next = 0;
};

std::vector<Frame> encodeAll(CAudioEncoder& encoder) {
    encoder.reset();
    CBlockProvider provider;
    std::vector<Frame> frames;
    std::uint8_t space[64];
    for (;;) {
        CDataBuffer output(space, sizeof(space), CDataBuffer::ModeBorrow);
        const int bytes = encoder.pullEncode(output, &provider);
        if (bytes <= 0) return frames;
        frames.emplace_back(space, space + bytes);
    }
}

std::size_t decodeWithClass(CAudioDecoder& decoder, const std::vector<Frame>& frames) {
    std::vector<std::uint8_t> pcm(742);
    std::size_t delivered = 0;
    decoder.reset();
    CFrameProvider provider(frames);
    for (;;) {
        CDataBuffer request(pcm.data(), 742, CDataBuffer::ModeBorrow);
        const int got = decoder.pullDecode(request, &provider);
        delivered += static_cast<std::size_t>(got);
        if (got < 742) return delivered;
    }
}

// libavcodec's iLBC decoder on the same frames, set up as the converter sets it up.
std::size_t decodeDirect(const std::vector<Frame>& frames, int blockAlign) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ILBC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    context->block_align = blockAlign;
    context->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    if (avcodec_open2(context, codec, nullptr) < 0) throw std::runtime_error("avcodec_open2");
    AVPacket* packet = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(blockAlign) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::vector<std::int16_t> pcm(240);
    std::size_t delivered = 0;
    for (const Frame& frame : frames) {
        std::copy(frame.begin(), frame.end(), padded.begin());
        packet->data = padded.data();
        packet->size = static_cast<int>(frame.size());
        if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, decoded) == 0) {
            std::copy_n(reinterpret_cast<const std::int16_t*>(decoded->data[0]), decoded->nb_samples, pcm.begin());
            delivered += static_cast<std::size_t>(decoded->nb_samples) * 2;
            av_frame_unref(decoded);
        }
    }
    av_frame_free(&decoded);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return delivered;
}

// Reports each one's time per pass, their ratio and our real-time factor.
template <typename Ours, typename Baseline>
void report(benchmark::State& state, const char* baselineName, Ours ours, Baseline baseline) {
    const BesideTimes times = runBeside(state, ours, baseline);
    state.counters["class_ms"] = times.ours * 1000.0;
    state.counters[baselineName] = times.baseline * 1000.0;
    state.counters["ratio"] = times.ours / times.baseline;
    state.counters["real_time_factor"] = times.ours / audioSeconds;
}

void BM_EncoderRealTimeFactor(benchmark::State& state) {
    CIPhoneIlbcCodec codec;
    codec.setMode(static_cast<int>(state.range(0)));
    std::unique_ptr<CAudioEncoder> encoder(codec.createEncoder());
    const std::vector<Frame> frames = encodeAll(*encoder);
    report(state, "libavcodec_decode_ms", [&] { return encodeAll(*encoder).size(); },
              [&] { return decodeDirect(frames, codec.getBytesPerFrame()); });
}

void BM_PullDecodeBesideLibavcodec(benchmark::State& state) {
    CIPhoneIlbcCodec codec;
    codec.setMode(static_cast<int>(state.range(0)));
    std::unique_ptr<CAudioEncoder> encoder(codec.createEncoder());
    const std::vector<Frame> frames = encodeAll(*encoder);
    std::unique_ptr<CAudioDecoder> decoder(codec.createDecoder());
    report(state, "libavcodec_ms", [&] { return decodeWithClass(*decoder, frames); },
              [&] { return decodeDirect(frames, codec.getBytesPerFrame()); });
}

BENCHMARK(BM_EncoderRealTimeFactor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullDecodeBesideLibavcodec)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
