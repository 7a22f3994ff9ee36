#include "QXAudio/SILK/CSILKDecoder.h"

#include "QXAudio/SILK/CSILKException.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

CSILKDecoder::CSILKDecoder(int sampleRate)
    : CAudioDecoder(sampleRate), control{}, decodeBuffer(decodeBufferBytes) {
    decoderState = allocateSILKState(SILKKit::getDecoderSize, "Failed to obtain decoder state size");
    reset();
    control.apiSampleRate = sampleRate;
}

CSILKDecoder::~CSILKDecoder() = default;

void CSILKDecoder::prepare() {}

void CSILKDecoder::reset() {
    std::uint8_t* state = requireSILKState(decoderState, "decoderState != NULL");
    CSILKException::check(SILKKit::initDecoder(state), "Failed to initialize decoder");
    queue.clear();
}

int CSILKDecoder::runDecode(int lost, const CDataBuffer* frame, CDataBuffer& pcm) {
    std::int16_t samples = static_cast<std::int16_t>(
        std::min<std::uint32_t>(pcm.getSize() / 2, std::numeric_limits<std::int16_t>::max()));
    // A buffer never holds more than CDataBuffer::maximumSize bytes, so its size fits.
    const std::int32_t length = frame ? static_cast<std::int32_t>(frame->getSize()) : 0;
    CSILKException::check(SILKKit::decode(decoderState.get(), &control, lost, frame ? frame->getData() : nullptr,
                                          length, reinterpret_cast<std::int16_t*>(pcm.getData()), &samples),
                          "Failed to decode");
    return samples * 2;
}

int CSILKDecoder::decode(const CDataBuffer& frame, CDataBuffer& pcm) {
    return runDecode(0, &frame, pcm);
}

int CSILKDecoder::conceal(CDataBuffer& pcm) {
    return runDecode(1, nullptr, pcm);
}

int CSILKDecoder::pullDecode(CDataBuffer& pcm, CInputProvider* provider) {
    const int want = static_cast<int>(pcm.getSize());
    while (queue.getSize() < want) {
        CDataBuffer frame;
        if (provider->audioDecoderProvideInput(frame) != 1) {
            // The end of the stream: nothing is concealed, and what is queued is delivered
            // below, so the stream's last words reach the output.
            break;
        }
        const int produced = frame.isEmpty() ? conceal(decodeBuffer) : decode(frame, decodeBuffer);
        queue.append(decodeBuffer.getData(), produced);
    }
    const int delivered = std::min(queue.getSize(), want);
    if (delivered > 0) {
        std::memcpy(pcm.getData(), queue.read(delivered), static_cast<std::size_t>(delivered));
    }
    return delivered;
}
