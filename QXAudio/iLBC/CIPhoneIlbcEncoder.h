#pragma once

#include "Platform/Audio/CAudioConverter.h"
#include "QXAudio/CAudioEncoder.h"
#include "QXAudio/CAudioStreamBasicDescription.h"
#include "QXThreads/CDataBuffer.h"

#include <memory>

class CIPhoneIlbcCodec;

// Encodes PCM into iLBC frames through the audio converter, one frame per call. The
// converter keeps samples beyond a frame for the next call.
class CIPhoneIlbcEncoder : public CAudioEncoder {
public:
    explicit CIPhoneIlbcEncoder(const CIPhoneIlbcCodec& codec);
    ~CIPhoneIlbcEncoder() override;

    void prepare() override;
    // The PCM must hold exactly one frame of samples: the converter is handed the whole
    // buffer each time it asks for input.
    int encode(const CDataBuffer& pcm, CDataBuffer& output) override;
    int pullEncode(CDataBuffer& output, CInputProvider* provider) override;
    int flush() override;
    // A new converter; the samples the old one held are dropped with it.
    void reset() override;

    const CAudioStreamBasicDescription& getPCMDescription() const { return pcmDescription; }
    const CAudioStreamBasicDescription& getIlbcDescription() const { return ilbcDescription; }

private:
    int convertOnePacket(CDataBuffer& output, const Platform::AudioConverterInputProc& input);

    std::unique_ptr<Platform::CAudioConverter> converter;
    CAudioStreamBasicDescription pcmDescription;
    CAudioStreamBasicDescription ilbcDescription;
    int bytesPerFrame;
    // The provider's latest block, kept until its next call.
    CDataBuffer pulled;
};
