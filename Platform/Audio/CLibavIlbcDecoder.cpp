/*
 * Decodes iLBC frames to 16-bit mono PCM through libavcodec. The constructor opens an 8 kHz mono
 * decoder whose block_align is the mode's frame size. Each decode call copies one frame into a
 * zero-padded buffer, sends it as a packet and receives one decoded frame, then copies or converts
 * its samples. Without an opened context, decode returns -1.
 */
#include "Platform/Audio/CLibavIlbcDecoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace Platform {

CLibavIlbcDecoder::CLibavIlbcDecoder(const Ilbc::Mode& mode) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ILBC);
    if (codec == nullptr) return;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (c == nullptr) return;
    c->sample_rate = 8000;
    c->block_align = mode.bytes;
    c->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    c->request_sample_fmt = AV_SAMPLE_FMT_S16;
    packet = av_packet_alloc();
    decoded = av_frame_alloc();
    // When opening fails, only the context is freed here; the packet and frame stay allocated
    // until the destructor frees them.
    if (packet == nullptr || decoded == nullptr || avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return;
    }
    context = c;
    // One frame plus the zeroed tail that libavcodec requires after input data; decode grows this
    // for longer input.
    padded.assign(static_cast<std::size_t>(mode.bytes) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
}

CLibavIlbcDecoder::~CLibavIlbcDecoder() {
    avcodec_free_context(&context);
    av_packet_free(&packet);
    av_frame_free(&decoded);
}

int CLibavIlbcDecoder::decode(const std::uint8_t* frame, std::size_t bytes, std::int16_t* out,
                              std::size_t capacity) {
    if (context == nullptr || bytes == 0) return -1;
    if (padded.size() < bytes + AV_INPUT_BUFFER_PADDING_SIZE) padded.resize(bytes + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded.data(), frame, bytes);
    // The tail is zeroed because libavcodec may read past the end of the input.
    std::memset(padded.data() + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->data = padded.data();
    packet->size = static_cast<int>(bytes);
    if (avcodec_send_packet(context, packet) < 0) return -1;
    if (avcodec_receive_frame(context, decoded) < 0) return -1;
    int written = -1;
    // One channel: the planar and packed layouts are the same.
    const int format = decoded->format;
    const bool integer = format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_S16P;
    const bool floating = format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP;
    // Any other sample format returns -1, but the frame is still unreferenced below.
    if ((integer || floating) && decoded->nb_samples >= 0) {
        // Samples beyond capacity are dropped, and the returned count is what was actually
        // written.
        const std::size_t n = std::min(static_cast<std::size_t>(decoded->nb_samples), capacity);
        if (integer) {
            std::memcpy(out, decoded->data[0], n * sizeof(std::int16_t));
        } else {
            const float* samples = reinterpret_cast<const float*>(decoded->data[0]);
            for (std::size_t i = 0; i < n; ++i) {
                // For example, 1.0f scales to 32768 and clamps to 32767, while -1.0f gives -32768.
                const float v = std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f);
                out[i] = static_cast<std::int16_t>(v);
            }
        }
        written = static_cast<int>(n);
    }
    av_frame_unref(decoded);
    return written;
}

} // namespace Platform
