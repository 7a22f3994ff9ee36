#pragma once

#include <vector>

#include "Platform/Audio/CAudioConverter.h"
#include "Platform/Audio/CIlbcConcealer.h"
#include "Platform/Audio/CLibavIlbcDecoder.h"

namespace Platform {

// iLBC to PCM: real frames go to libavcodec's decoder, lost ones to our concealment. A lost
// frame is the empty-frame marker or any frame whose last bit is 1, whose start index is out
// of range, or whose size is not the mode's. libavcodec itself would repeat the previous
// frame for the first kinds and decode noise from the last.
class CIlbcDecodingConverter : public CAudioConverter {
public:
    explicit CIlbcDecodingConverter(const Ilbc::Mode& mode);

    bool isReady() const { return decoder.isOpen(); }

    AudioConverterStatus fillBuffer(std::uint32_t& packets, AudioConverterBuffer& output,
                                    const AudioConverterInputProc& input) override;

    std::uint64_t getConcealedFrameCount() const override { return concealedFrames; }
    std::uint64_t getWrongSizeFrameCount() const override { return wrongSizeFrames; }

private:
    void decodeFrame(const std::uint8_t* frame, std::size_t bytes);

    const Ilbc::Mode& mode;
    CLibavIlbcDecoder decoder;
    CIlbcConcealer concealer;
    // One frame of output and how much of it has been delivered.
    std::vector<std::int16_t> frameOutput;
    std::size_t delivered = 0;
    std::uint64_t concealedFrames = 0;
    std::uint64_t wrongSizeFrames = 0;
};

} // namespace Platform
