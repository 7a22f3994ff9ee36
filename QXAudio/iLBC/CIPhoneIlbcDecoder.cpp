#include "QXAudio/iLBC/CIPhoneIlbcDecoder.h"

#include "QXAudio/iLBC/CIPhoneIlbcCodec.h"
#include "QXAudio/iLBC/IlbcDescriptions.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/CNotSupportedException.h"

#include <string>

CIPhoneIlbcDecoder::CIPhoneIlbcDecoder(const CIPhoneIlbcCodec& codec)
    : CAudioDecoder(codec.getSampleRate()), mode(codec.getMode()) {
    IlbcDescriptions::describe(codec, pcmDescription, ilbcDescription);
    lostFrameMarker.assign(static_cast<std::size_t>(codec.getBytesPerFrame()), 0);
    if (!lostFrameMarker.empty()) lostFrameMarker.back() = 0x01;
    converter = IlbcDescriptions::createConverter(ilbcDescription, pcmDescription);
}

CIPhoneIlbcDecoder::~CIPhoneIlbcDecoder() = default;

void CIPhoneIlbcDecoder::prepare() {}

int CIPhoneIlbcDecoder::decode(const CDataBuffer&, CDataBuffer&) {
    throw QX_Common::CNotSupportedException("Decoding operation is not supported", "decode");
}

int CIPhoneIlbcDecoder::conceal(CDataBuffer&) {
    throw QX_Common::CNotSupportedException("Concealing operation is not supported", "decode");
}

void CIPhoneIlbcDecoder::reset() {
    converter.reset();
    converter = IlbcDescriptions::createConverter(ilbcDescription, pcmDescription);
    wrongSizeLogged = false;
}

int CIPhoneIlbcDecoder::pullDecode(CDataBuffer& pcm, CInputProvider* inputProvider) {
    provider = inputProvider;
    Platform::AudioConverterBuffer buffer{1, pcm.getSize(), pcm.getData()};
    std::uint32_t packets = pcm.getSize() / 2;
    const Platform::AudioConverterStatus status = converter->fillBuffer(
        packets, buffer, [this](std::uint32_t& count, const void*& data, std::uint32_t& bytes) {
            frame = CDataBuffer();
            const int result = provider->audioDecoderProvideInput(frame);
            if (result == 1 && frame.isEmpty()) {
                frame.setData(lostFrameMarker.data(), static_cast<std::uint32_t>(lostFrameMarker.size()),
                              CDataBuffer::ModeBorrow);
            }
            if (result != 1) frame = CDataBuffer();
            data = frame.getData();
            bytes = frame.getSize();
            count = frame.isEmpty() ? 0 : 1;
            return Platform::kAudioConverterOK;
        });
    provider = nullptr;
    IlbcDescriptions::checkConversion(status);
    return static_cast<int>(packets) * 2;
}

void CIPhoneIlbcDecoder::logNotices() {
    noteWrongSizeFrames();
}

void CIPhoneIlbcDecoder::noteWrongSizeFrames() {
    if (wrongSizeLogged || converter->getWrongSizeFrameCount() == 0) return;
    wrongSizeLogged = true;
    CLogger::getInstance()->log(3, "iLBC decoder: concealing frames that are not " +
                                       std::to_string(lostFrameMarker.size()) + " bytes long");
}
