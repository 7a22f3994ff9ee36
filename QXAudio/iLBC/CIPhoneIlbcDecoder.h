#pragma once

#include "Platform/Audio/CAudioConverter.h"
#include "QXAudio/CAudioDecoder.h"
#include "QXAudio/CAudioStreamBasicDescription.h"
#include "QXThreads/CDataBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

class CIPhoneIlbcCodec;

// Decodes iLBC frames into PCM through the audio converter, which pulls frames from the
// input provider while it fills the request and keeps decoded samples not yet asked for. An
// empty frame from the provider is handed over as the lost-frame marker (all zero but the
// last byte, 0x01) and concealed.
class CIPhoneIlbcDecoder : public CAudioDecoder {
public:
    explicit CIPhoneIlbcDecoder(const CIPhoneIlbcCodec& codec);
    ~CIPhoneIlbcDecoder() override;

    void prepare() override;
    // Neither is offered: frames are decoded only through pullDecode.
    int decode(const CDataBuffer& frame, CDataBuffer& pcm) override;
    int conceal(CDataBuffer& pcm) override;
    int pullDecode(CDataBuffer& pcm, CInputProvider* provider) override;
    // A new converter: decoded samples and the decoder's memory are dropped with the old one.
    void reset() override;
    // Frames of the wrong size, noticed while decoding: logged once per stream.
    void logNotices() override;

    int getMode() const { return mode; }
    const CAudioStreamBasicDescription& getPCMDescription() const { return pcmDescription; }
    const CAudioStreamBasicDescription& getIlbcDescription() const { return ilbcDescription; }

private:
    void noteWrongSizeFrames();

    int mode;
    std::unique_ptr<Platform::CAudioConverter> converter;
    CInputProvider* provider = nullptr;
    CAudioStreamBasicDescription pcmDescription;
    CAudioStreamBasicDescription ilbcDescription;
    std::vector<std::uint8_t> lostFrameMarker;
    // The provider's latest frame, kept until its next call.
    CDataBuffer frame;
    bool wrongSizeLogged = false;
};
