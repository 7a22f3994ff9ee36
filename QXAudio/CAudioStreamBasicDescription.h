#pragma once

#include <cstdint>

#include "Platform/Audio/AudioStreamDescription.h"

using Platform::fourCharCode;

// Format identifiers and the flags of linear PCM, as the platform's converter knows them.
constexpr std::uint32_t AudioFormatLinearPCM = Platform::kAudioFormatLinearPCM;
constexpr std::uint32_t AudioFormatiLBC = Platform::kAudioFormatILBC;
constexpr std::uint32_t AudioFormatFlagIsSignedInteger = Platform::kAudioFormatFlagIsSignedInteger;
constexpr std::uint32_t AudioFormatFlagIsPacked = Platform::kAudioFormatFlagIsPacked;

// How a stream of audio is laid out: the audio devices and the converters take it.
using AudioStreamBasicDescription = Platform::AudioStreamBasicDescription;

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
