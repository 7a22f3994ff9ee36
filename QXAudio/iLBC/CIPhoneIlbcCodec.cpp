#include "QXAudio/iLBC/CIPhoneIlbcCodec.h"

#include "QXAudio/iLBC/CIPhoneIlbcDecoder.h"
#include "QXAudio/iLBC/CIPhoneIlbcEncoder.h"
#include "QXThreads/CArgumentException.h"

#include <string>

void CIPhoneIlbcCodec::setSampleRate(int rate) {
    if (rate != sampleRate) {
        throw QX_Common::CArgumentException("Sample rate " + std::to_string(rate) + " is not supported", "sampleRate");
    }
}

int CIPhoneIlbcCodec::getSampleRate() const {
    return sampleRate;
}

int CIPhoneIlbcCodec::getBytesPerFrame() const {
    return mode == 0 ? 38 : (mode == 1 ? 50 : 0);
}

int CIPhoneIlbcCodec::getSamplesPerFrame() const {
    return mode == 0 ? 160 : (mode == 1 ? 240 : 0);
}

CAudioEncoder* CIPhoneIlbcCodec::createEncoder() const {
    return new CIPhoneIlbcEncoder(*this);
}

CAudioDecoder* CIPhoneIlbcCodec::createDecoder() const {
    return new CIPhoneIlbcDecoder(*this);
}
