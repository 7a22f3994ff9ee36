#pragma once

#include <cstdint>

// The SILK speech codec kit: a small C-style API (state blocks the caller allocates, control
// records, integer result codes) that the SILK codec classes drive. It runs libopus in its
// SILK-only mode, so its packets are Opus packets with a SILK-only table-of-contents byte.
namespace SILKKit {

// Result codes of every operation.
enum : int {
    ErrorNone = 0,
    ErrorInputLength = -1,        // not whole 10 ms, or longer than the packet
    ErrorSampleRate = -2,         // API or internal rate not supported
    ErrorPacketSize = -3,         // packet not 20, 40, 60, 80 or 100 ms
    ErrorPayloadSpace = -4,       // the caller's payload space is too short for the packet
    ErrorLossRate = -5,           // expected loss outside 0-100 percent
    ErrorComplexity = -6,         // complexity not 0, 1 or 2
    ErrorInbandFEC = -7,          // in-band FEC flag not 0 or 1
    ErrorDTX = -8,                // DTX flag not 0 or 1
    ErrorInternalEncoder = -9,    // the coder failed otherwise
    ErrorOutputSampleRate = -10,  // output rate below the internal rate (never raised here)
    ErrorPayloadSize = -11,       // payload longer than maxPayloadBytes
    ErrorPayloadBitErrors = -12,  // payload rejected, or its audio does not fit the output
};

// Largest payload the decoder takes.
constexpr int maxPayloadBytes = 1024;

struct EncoderControl {
    std::int32_t apiSampleRate;          // Hz of the PCM handed in: 8000, 12000, 16000, 24000, 48000
    std::int32_t maxInternalSampleRate;  // Hz: 8000, 12000, 16000 or 24000
    std::int32_t packetSize;             // samples per packet at the API rate (20 to 100 ms)
    std::int32_t bitRate;                // target bit/s
    std::int32_t packetLossPercentage;   // expected loss, 0-100
    std::int32_t complexity;             // 0, 1 or 2
    std::int32_t useInbandFEC;           // 0 or 1
    std::int32_t useDTX;                 // 0 or 1
};

struct DecoderControl {
    std::int32_t apiSampleRate;       // Hz of the PCM produced; set by the caller
    std::int32_t frameSize;           // samples per frame of the last packet; filled by decode
    std::int32_t framesPerPacket;     // frames in the last packet; filled by decode
    std::int32_t moreInternalFrames;  // always 0: a packet is decoded whole
    std::int32_t inbandFECOffset;     // always 0
};

// Bytes an encoder state needs.
int getEncoderSize(std::int32_t* bytes);
// Starts a new stream in the state (a block of getEncoderSize bytes) and writes the kit's
// default settings into the control record.
int initEncoder(void* state, EncoderControl* control);
// Encodes a whole number of 10 ms blocks under the control record's settings. Blocks shorter
// than a packet are kept until the packet is complete, and 0 bytes are written meanwhile.
// payloadBytes: on entry the space at payload, on return the bytes written.
int encode(void* state, const EncoderControl* control, const std::int16_t* samples, std::int32_t sampleCount,
           std::uint8_t* payload, std::int16_t* payloadBytes);
// Caps the packets of the stream in the state at that many bytes: a packet that would be
// longer is coded at a lower rate to fit (0, as after initEncoder: no cap beyond the codec's
// own). A negative cap is refused with ErrorPayloadSpace. A packet longer than the payload
// space is still refused, never shrunk.
int setMaxPacketBytes(void* state, std::int32_t bytes);

// Bytes a decoder state needs.
int getDecoderSize(std::int32_t* bytes);
// Starts a new stream in the state (a block of getDecoderSize bytes).
int initDecoder(void* state);
// With lost 0 decodes one packet; with lost 1 conceals one lost packet (the input is not
// read) as long as the last packet. sampleCount: on entry the space at samples, on return
// the samples written.
int decode(void* state, DecoderControl* control, int lost, const std::uint8_t* payload, std::int32_t payloadLength,
           std::int16_t* samples, std::int16_t* sampleCount);

} // namespace SILKKit
