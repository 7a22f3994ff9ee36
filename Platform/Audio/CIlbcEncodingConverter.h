#pragma once

#include <vector>

#include "Platform/Audio/CAudioConverter.h"
#include "Platform/Audio/CIlbcFrameEncoder.h"

namespace Platform {

// PCM to iLBC: cuts the input into whole frames for our encoder and keeps what is left
// over beyond a frame for the next conversion.
class CIlbcEncodingConverter : public CAudioConverter {
public:
    explicit CIlbcEncodingConverter(const Ilbc::Mode& mode);

    AudioConverterStatus fillBuffer(std::uint32_t& packets, AudioConverterBuffer& output,
                                    const AudioConverterInputProc& input) override;

private:
    CIlbcFrameEncoder encoder;
    // Samples not yet encoded, from held onwards.
    std::vector<std::int16_t> pending;
    std::size_t held = 0;
};

} // namespace Platform
