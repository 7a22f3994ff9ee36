#include "QXAudio/iLBC/IlbcDescriptions.h"

#include "QXAudio/iLBC/CIPhoneIlbcCodec.h"
#include "QXThreads/COSStatusException.h"

namespace IlbcDescriptions {

void describe(const CIPhoneIlbcCodec& codec, CAudioStreamBasicDescription& pcm, CAudioStreamBasicDescription& ilbc) {
    pcm.setSampleRate(codec.getSampleRate());
    pcm.setFormatID(AudioFormatLinearPCM);
    pcm.setFormatFlags(AudioFormatFlagIsSignedInteger | AudioFormatFlagIsPacked);
    pcm.setBytesPerPacket(2);
    pcm.setFramesPerPacket(1);
    pcm.setBytesPerFrame(2);
    pcm.setChannelsPerFrame(1);
    pcm.setBitsPerChannel(16);

    ilbc.setSampleRate(codec.getSampleRate());
    ilbc.setFormatID(AudioFormatiLBC);
    ilbc.setFormatFlags(0);
    ilbc.setBytesPerPacket(static_cast<std::uint32_t>(codec.getBytesPerFrame()));
    ilbc.setFramesPerPacket(static_cast<std::uint32_t>(codec.getSamplesPerFrame()));
    ilbc.setBytesPerFrame(0);
    ilbc.setChannelsPerFrame(1);
    ilbc.setBitsPerChannel(0);
}

std::unique_ptr<Platform::CAudioConverter> createConverter(const CAudioStreamBasicDescription& from,
                                                           const CAudioStreamBasicDescription& to) {
    std::unique_ptr<Platform::CAudioConverter> converter;
    const Platform::AudioConverterStatus status = Platform::CAudioConverter::create(*from.get(), *to.get(), converter);
    if (status != Platform::kAudioConverterOK) throw COSStatusException("Unable to create audio converter", status);
    return converter;
}

void checkConversion(Platform::AudioConverterStatus status) {
    if (status != Platform::kAudioConverterOK) throw COSStatusException("Could not convert buffer", status);
}

} // namespace IlbcDescriptions
