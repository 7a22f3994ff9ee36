#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Audio/AudioStreamDescription.h"

namespace Platform {

// Status codes of the converter: 0, or four printable characters.
using AudioConverterStatus = std::int32_t;
constexpr AudioConverterStatus kAudioConverterOK = 0;
// The pair of descriptions is not one the converter handles.
constexpr AudioConverterStatus kAudioConverterFormatNotSupported = static_cast<std::int32_t>(fourCharCode("fmt?"));
// The output buffer cannot hold one packet.
constexpr AudioConverterStatus kAudioConverterOutputTooSmall = static_cast<std::int32_t>(fourCharCode("otsz"));
// The codec library could not be set up.
constexpr AudioConverterStatus kAudioConverterCodecUnavailable = static_cast<std::int32_t>(fourCharCode("cdc!"));

// One buffer of output.
struct AudioConverterBuffer {
    std::uint32_t channels = 1;
    std::uint32_t byteSize = 0;
    void* data = nullptr;
};

// Hands the converter its next input. On entry packets is the count the converter would
// like; the procedure sets data, bytes and packets to what it hands over (0 packets: no
// more input for this conversion). The bytes stay valid until the procedure's next call.
// Anything but kAudioConverterOK ends the conversion with that status.
using AudioConverterInputProc =
    std::function<AudioConverterStatus(std::uint32_t& packets, const void*& data, std::uint32_t& bytes)>;

// Converts between 16-bit mono linear PCM at 8000 Hz and iLBC frames, in either direction.
// iLBC is encoded by our own encoder and decoded by libavcodec; lost frames are found and
// concealed by the converter. Leftovers are kept between conversions: input samples beyond
// a frame when encoding, decoded samples not yet asked for when decoding.
class CAudioConverter {
public:
    // Creates a converter from source to destination. A pair other than PCM and iLBC (50
    // bytes and 240 samples per packet, or 38 and 160) fails with
    // kAudioConverterFormatNotSupported.
    static AudioConverterStatus create(const AudioStreamBasicDescription& source,
                                       const AudioStreamBasicDescription& destination,
                                       std::unique_ptr<CAudioConverter>& converter);

    virtual ~CAudioConverter();

    // Fills output with up to packets output packets (iLBC frames, or PCM samples), pulling
    // input through the procedure as needed; packets is set to the count produced.
    virtual AudioConverterStatus fillBuffer(std::uint32_t& packets, AudioConverterBuffer& output,
                                            const AudioConverterInputProc& input) = 0;

    // Frames that were lost (marked empty, damaged, or of the wrong size) and concealed, and
    // of them those of the wrong size; both 0 when encoding.
    virtual std::uint64_t getConcealedFrameCount() const { return 0; }
    virtual std::uint64_t getWrongSizeFrameCount() const { return 0; }
};

} // namespace Platform
