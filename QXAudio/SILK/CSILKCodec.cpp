#include "QXAudio/SILK/CSILKCodec.h"

#include "QXAudio/SILK/CSILKDecoder.h"
#include "QXAudio/SILK/CSILKEncoder.h"

CSILKCodec::CSILKCodec() : sampleRate(defaultSampleRate) {}

void CSILKCodec::setSampleRate(int rate) {
    sampleRate = rate;
}

int CSILKCodec::getSampleRate() const {
    return sampleRate;
}

int CSILKCodec::getBytesPerFrame() const {
    return static_cast<int>(sampleRate * 0.02 * 2);
}

int CSILKCodec::getSamplesPerFrame() const {
    return static_cast<int>(sampleRate * 0.02);
}

CAudioEncoder* CSILKCodec::createEncoder() const {
    return new CSILKEncoder(sampleRate);
}

CAudioDecoder* CSILKCodec::createDecoder() const {
    return new CSILKDecoder(sampleRate);
}
