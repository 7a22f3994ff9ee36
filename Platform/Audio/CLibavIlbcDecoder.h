#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Audio/IlbcFormat.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace Platform {

// libavcodec's iLBC decoder for one mode (block_align 38 or 50, 16-bit mono at 8000 Hz).
// It decodes whatever it is given; telling real frames from lost ones is the caller's work.
class CLibavIlbcDecoder {
public:
    explicit CLibavIlbcDecoder(const Ilbc::Mode& mode);
    ~CLibavIlbcDecoder();
    CLibavIlbcDecoder(const CLibavIlbcDecoder&) = delete;
    CLibavIlbcDecoder& operator=(const CLibavIlbcDecoder&) = delete;

    // False when libavcodec could not be set up; nothing else works then.
    bool isOpen() const { return context != nullptr; }

    // Decodes one frame into at most capacity samples; returns the samples written, or -1
    // when libavcodec refused the frame.
    int decode(const std::uint8_t* frame, std::size_t bytes, std::int16_t* out, std::size_t capacity);

private:
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    // Packets need zeroed padding behind their bytes.
    std::vector<std::uint8_t> padded;
};

} // namespace Platform
