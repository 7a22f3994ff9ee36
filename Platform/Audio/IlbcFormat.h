#pragma once

#include <cstddef>
#include <cstdint>

// The two iLBC frame modes and the facts of a frame that can be read without decoding it.
namespace Platform::Ilbc {

struct Mode {
    int samples;         // 160 or 240
    int bytes;           // 38 or 50
    int subBlocks;       // 4 or 6
    int lpcSets;         // 1 or 2 LSF sets per frame
    int codedSubBlocks;  // 40-sample sub-blocks coded from the codebook: 2 or 4
    int stateShortLength;// 57 or 58 samples of scalar-quantised start state
    int startBits;       // 2 or 3
};

inline constexpr Mode kMode20{160, 38, 4, 1, 2, 57, 2};
inline constexpr Mode kMode30{240, 50, 6, 2, 4, 58, 3};

// The mode of a frame size in bytes, or null.
const Mode* modeForBytes(std::size_t bytes);

// True when a frame of the mode's size can go to a decoder as a real frame: its last bit
// (the empty-frame flag) is 0 and its start sub-block is one the mode has.
bool isDecodableFrame(const Mode& mode, const std::uint8_t* frame, std::size_t bytes);

// The start sub-block index written in a frame of the mode's size (1-based; valid values
// are 1 to subBlocks - 1).
int startIndexOf(const Mode& mode, const std::uint8_t* frame);

} // namespace Platform::Ilbc
