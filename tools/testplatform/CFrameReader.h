#pragma once

#include <cstddef>
#include <string>

namespace TestPlatform {

// Cuts a stream of bytes into frame bodies: a start byte ('f' with a 16-bit, 'g' with a 32-bit
// big-endian length) and the body. Bytes where a start byte is due that are neither are skipped
// one at a time and kept aside, so that whoever reads the frames can record them.
class CFrameReader {
public:
    enum class CResult { Frame, NeedMore, TooLong };

    void feed(const char* data, std::size_t size) { m_buffer.append(data, size); }
    // The next whole body, if one is there. TooLong is final: the stream cannot be read on.
    CResult next(std::string& body);
    // The bytes skipped since the last call.
    std::string takeSkipped();

private:
    std::string m_buffer;
    std::size_t m_offset = 0;
    std::string m_skipped;
};

} // namespace TestPlatform
