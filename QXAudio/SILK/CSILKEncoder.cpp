#include "QXAudio/SILK/CSILKEncoder.h"

#include "QXAudio/SILK/CSILKException.h"
#include "QXThreads/CDataBuffer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

CSILKEncoder::CSILKEncoder(int sampleRate) : CAudioEncoder(sampleRate), control{} {
    encoderState = allocateSILKState(SILKKit::getEncoderSize, "Failed to obtain encoder state size");
    reset();
    control.apiSampleRate = sampleRate;
}

CSILKEncoder::~CSILKEncoder() = default;

void CSILKEncoder::setMaxInternalSampleRate(int rate) {
    control.maxInternalSampleRate = rate;
}

void CSILKEncoder::setBitRate(int bitsPerSecond) {
    control.bitRate = bitsPerSecond;
}

void CSILKEncoder::setUseDTX(int useDTX) {
    control.useDTX = useDTX;
}

void CSILKEncoder::setPacketSize(int milliseconds) {
    control.packetSize = milliseconds * control.apiSampleRate / 1000;
}

void CSILKEncoder::setMaxPacketBytes(int bytes) {
    CSILKException::check(SILKKit::setMaxPacketBytes(requireSILKState(encoderState, "encoderState != NULL"), bytes),
                          "Failed to set the packet cap");
    maxPacketBytes = bytes;
}

void CSILKEncoder::prepare() {
    reset();
}

void CSILKEncoder::reset() {
    std::uint8_t* state = requireSILKState(encoderState, "encoderState != NULL");
    // The kit's initialisation writes its defaults into the control record; the settings
    // made here are put back.
    const SILKKit::EncoderControl kept = control;
    CSILKException::check(SILKKit::initEncoder(state, &control), "Failed to initialize encoder");
    control = kept;
    // The kit's initialisation lifts the cap too.
    CSILKException::check(SILKKit::setMaxPacketBytes(state, maxPacketBytes), "Failed to set the packet cap");
    queue.clear();
}

int CSILKEncoder::encode(const CDataBuffer& pcm, CDataBuffer& output) {
    std::int16_t written = static_cast<std::int16_t>(
        std::min<std::uint32_t>(output.getSize(), std::numeric_limits<std::int16_t>::max()));
    CSILKException::check(SILKKit::encode(encoderState.get(), &control,
                                          reinterpret_cast<const std::int16_t*>(pcm.getData()),
                                          static_cast<std::int32_t>(pcm.getSize() / 2), output.getData(), &written),
                          "Failed to encode");
    return written;
}

int CSILKEncoder::pullEncode(CDataBuffer& output, CInputProvider* provider) {
    const int need = control.packetSize * 2;
    const std::uint8_t* packet;
    while ((packet = queue.read(need)) == nullptr) {
        CDataBuffer block;
        provider->audioEncoderProvideInput(block);
        if (block.isEmpty()) {
            return 0;
        }
        queue.append(block.getData(), static_cast<int>(block.getSize()));
    }
    const CDataBuffer pcm(const_cast<std::uint8_t*>(packet), static_cast<std::uint32_t>(need), CDataBuffer::ModeBorrow);
    return static_cast<std::int16_t>(encode(pcm, output));
}

int CSILKEncoder::flush() {
    return 0;
}
