#include "Platform/Audio/CAudioConverter.h"

#include "Platform/Audio/CIlbcDecodingConverter.h"
#include "Platform/Audio/CIlbcEncodingConverter.h"

namespace Platform {

namespace {

bool isPcm(const AudioStreamBasicDescription& d) {
    return d.formatID == kAudioFormatLinearPCM && d.sampleRate == 8000.0 && d.channelsPerFrame == 1 &&
           d.bitsPerChannel == 16 && d.bytesPerPacket == 2 && d.bytesPerFrame == 2 && d.framesPerPacket == 1 &&
           (d.formatFlags & kAudioFormatFlagIsSignedInteger) != 0 && (d.formatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian)) == 0;
}

// The iLBC mode a description names, or null.
const Ilbc::Mode* ilbcMode(const AudioStreamBasicDescription& d) {
    if (d.formatID != kAudioFormatILBC || d.sampleRate != 8000.0 || d.channelsPerFrame != 1) return nullptr;
    for (const Ilbc::Mode* mode : {&Ilbc::kMode30, &Ilbc::kMode20}) {
        if (d.bytesPerPacket == static_cast<std::uint32_t>(mode->bytes) &&
            d.framesPerPacket == static_cast<std::uint32_t>(mode->samples)) {
            return mode;
        }
    }
    return nullptr;
}

} // namespace

CAudioConverter::~CAudioConverter() = default;

AudioConverterStatus CAudioConverter::create(const AudioStreamBasicDescription& source,
                                             const AudioStreamBasicDescription& destination,
                                             std::unique_ptr<CAudioConverter>& converter) {
    converter.reset();
    if (isPcm(source)) {
        if (const Ilbc::Mode* mode = ilbcMode(destination)) {
            converter = std::make_unique<CIlbcEncodingConverter>(*mode);
            return kAudioConverterOK;
        }
    } else if (isPcm(destination)) {
        if (const Ilbc::Mode* mode = ilbcMode(source)) {
            auto decoding = std::make_unique<CIlbcDecodingConverter>(*mode);
            if (!decoding->isReady()) return kAudioConverterCodecUnavailable;
            converter = std::move(decoding);
            return kAudioConverterOK;
        }
    }
    return kAudioConverterFormatNotSupported;
}

} // namespace Platform
