#pragma once

#include "Platform/Audio/CAudioConverter.h"
#include "QXAudio/CAudioStreamBasicDescription.h"

#include <memory>

class CIPhoneIlbcCodec;

namespace IlbcDescriptions {

// The two descriptions both iLBC coders are built from: 16-bit signed packed mono PCM, and
// iLBC frames of the codec's mode, both at the codec's rate.
void describe(const CIPhoneIlbcCodec& codec, CAudioStreamBasicDescription& pcm, CAudioStreamBasicDescription& ilbc);

// A new converter between the descriptions; throws COSStatusException "Unable to create
// audio converter" with the converter's status when it cannot be made.
std::unique_ptr<Platform::CAudioConverter> createConverter(const CAudioStreamBasicDescription& from,
                                                           const CAudioStreamBasicDescription& to);

// Throws COSStatusException "Could not convert buffer" for a status other than OK.
void checkConversion(Platform::AudioConverterStatus status);

} // namespace IlbcDescriptions
