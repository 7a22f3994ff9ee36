#include "QXAudio/iLBC/CIPhoneIlbcEncoder.h"

#include "QXAudio/iLBC/CIPhoneIlbcCodec.h"
#include "QXAudio/iLBC/IlbcDescriptions.h"

CIPhoneIlbcEncoder::CIPhoneIlbcEncoder(const CIPhoneIlbcCodec& codec)
    : CAudioEncoder(codec.getSampleRate()), bytesPerFrame(codec.getBytesPerFrame()) {
    IlbcDescriptions::describe(codec, pcmDescription, ilbcDescription);
    converter = IlbcDescriptions::createConverter(pcmDescription, ilbcDescription);
}

CIPhoneIlbcEncoder::~CIPhoneIlbcEncoder() = default;

void CIPhoneIlbcEncoder::prepare() {}

int CIPhoneIlbcEncoder::flush() {
    return 0;
}

void CIPhoneIlbcEncoder::reset() {
    converter.reset();
    converter = IlbcDescriptions::createConverter(pcmDescription, ilbcDescription);
}

int CIPhoneIlbcEncoder::convertOnePacket(CDataBuffer& output, const Platform::AudioConverterInputProc& input) {
    Platform::AudioConverterBuffer buffer{1, output.getSize(), output.getData()};
    std::uint32_t packets = 1;
    IlbcDescriptions::checkConversion(converter->fillBuffer(packets, buffer, input));
    return static_cast<int>(packets) * bytesPerFrame;
}

int CIPhoneIlbcEncoder::encode(const CDataBuffer& pcm, CDataBuffer& output) {
    return convertOnePacket(output, [&pcm](std::uint32_t& packets, const void*& data, std::uint32_t& bytes) {
        data = pcm.getData();
        bytes = pcm.getSize();
        packets = pcm.getSize() / 2;
        return Platform::kAudioConverterOK;
    });
}

int CIPhoneIlbcEncoder::pullEncode(CDataBuffer& output, CInputProvider* provider) {
    return convertOnePacket(output, [this, provider](std::uint32_t& packets, const void*& data, std::uint32_t& bytes) {
        pulled = CDataBuffer();
        provider->audioEncoderProvideInput(pulled);
        data = pulled.getData();
        bytes = pulled.getSize();
        packets = pulled.getSize() / 2;
        return Platform::kAudioConverterOK;
    });
}
