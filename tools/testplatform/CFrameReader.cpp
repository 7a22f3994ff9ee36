/*
 * Buffers incoming bytes and hands out one frame body per call to next. Skipped bytes collect in
 * m_skipped until takeSkipped swaps them out. Consumed bytes stay in the buffer until it drains or
 * the offset passes 64 KiB.
 */
#include "tools/testplatform/CFrameReader.h"

#include "tools/testplatform/CWireFormat.h"

#include <cstdint>

namespace TestPlatform {

CFrameReader::CResult CFrameReader::next(std::string& body) {
    for (;;) {
        while (m_offset < m_buffer.size() && m_buffer[m_offset] != 'f' && m_buffer[m_offset] != 'g') {
            m_skipped.push_back(m_buffer[m_offset++]);
        }
        // Everything has been read, so emptying the buffer here is the cheap way to reclaim it.
        if (m_offset == m_buffer.size()) {
            m_buffer.clear();
            m_offset = 0;
            return CResult::NeedMore;
        }
        // Keep the consumed front from piling up while bodies keep arriving in pieces.
        if (m_offset > 65536) {
            m_buffer.erase(0, m_offset);
            m_offset = 0;
        }
        const std::size_t available = m_buffer.size() - m_offset;
        const std::size_t lengthBytes = m_buffer[m_offset] == 'f' ? 2 : 4;
        if (available < 1 + lengthBytes) {
            return CResult::NeedMore;
        }
        uint64_t length = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i) {
            // The length is big-endian: an 'f' followed by bytes 0x01 0x02 gives 258.
            length = (length << 8) | static_cast<uint8_t>(m_buffer[m_offset + 1 + i]);
        }
        // The offset is not moved, so every later call returns TooLong again.
        if (length > CWireFormat::maximumBody) {
            return CResult::TooLong;
        }
        if (available < 1 + lengthBytes + length) {
            return CResult::NeedMore;
        }
        body.assign(m_buffer, m_offset + 1 + lengthBytes, static_cast<std::size_t>(length));
        m_offset += 1 + lengthBytes + static_cast<std::size_t>(length);
        return CResult::Frame;
    }
}

std::string CFrameReader::takeSkipped() {
    std::string skipped;
    skipped.swap(m_skipped);
    return skipped;
}

} // namespace TestPlatform
