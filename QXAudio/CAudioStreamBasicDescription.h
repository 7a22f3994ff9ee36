#pragma once

#include <cstdint>

// A four-character code as one 32-bit number, first character in the high byte.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Format identifiers of the stream descriptions.
constexpr std::uint32_t AudioFormatLinearPCM = fourCharCode("lpcm");
constexpr std::uint32_t AudioFormatiLBC = fourCharCode("ilbc");

// Format flags of linear PCM; 16-bit signed packed samples carry both (12).
constexpr std::uint32_t AudioFormatFlagIsSignedInteger = 1u << 2;
constexpr std::uint32_t AudioFormatFlagIsPacked = 1u << 3;

// How a stream of audio is laid out: the audio devices and the converters take it.
struct AudioStreamBasicDescription {
    double sampleRate;
    std::uint32_t formatID;
    std::uint32_t formatFlags;
    std::uint32_t bytesPerPacket;
    std::uint32_t framesPerPacket;
    std::uint32_t bytesPerFrame;
    std::uint32_t channelsPerFrame;
    std::uint32_t bitsPerChannel;
    std::uint32_t reserved;
};

// A value wrapper around one description, all zero when made; each setter stores its one
// field and nothing else.
class CAudioStreamBasicDescription {
public:
    CAudioStreamBasicDescription();

    AudioStreamBasicDescription* get() { return &description; }
    const AudioStreamBasicDescription* get() const { return &description; }

    double getSampleRate() const { return description.sampleRate; }
    void setSampleRate(double rate) { description.sampleRate = rate; }
    void setFormatID(std::uint32_t formatID) { description.formatID = formatID; }
    void setFormatFlags(std::uint32_t flags) { description.formatFlags = flags; }
    void setFramesPerPacket(std::uint32_t frames) { description.framesPerPacket = frames; }
    void setChannelsPerFrame(std::uint32_t channels) { description.channelsPerFrame = channels; }
    std::uint32_t getBitsPerChannel() const { return description.bitsPerChannel; }
    void setBitsPerChannel(std::uint32_t bits) { description.bitsPerChannel = bits; }
    std::uint32_t getBytesPerPacket() const { return description.bytesPerPacket; }
    void setBytesPerPacket(std::uint32_t bytes) { description.bytesPerPacket = bytes; }
    void setBytesPerFrame(std::uint32_t bytes) { description.bytesPerFrame = bytes; }

private:
    AudioStreamBasicDescription description;
};
