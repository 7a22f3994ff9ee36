#include "Platform/Audio/CAudioConverter.h"

#include "Platform/Audio/CIlbcDecodingConverter.h"
#include "Platform/Audio/CIlbcEncodingConverter.h"

namespace Platform {

namespace {

constexpr std::uint32_t kFlagIsFloat = 1u << 0;
constexpr std::uint32_t kFlagIsBigEndian = 1u << 1;
constexpr std::uint32_t kFlagIsSignedInteger = 1u << 2;

bool isPcm(const AudioStreamDescription& d) {
    return d.formatID == kAudioFormatLinearPCM && d.sampleRate == 8000.0 && d.channelsPerFrame == 1 &&
           d.bitsPerChannel == 16 && d.bytesPerPacket == 2 && d.bytesPerFrame == 2 && d.framesPerPacket == 1 &&
           (d.formatFlags & kFlagIsSignedInteger) != 0 && (d.formatFlags & (kFlagIsFloat | kFlagIsBigEndian)) == 0;
}

// The iLBC mode a description names, or null.
const Ilbc::Mode* ilbcMode(const AudioStreamDescription& d) {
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

AudioConverterStatus CAudioConverter::create(const AudioStreamDescription& source,
                                             const AudioStreamDescription& destination,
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
