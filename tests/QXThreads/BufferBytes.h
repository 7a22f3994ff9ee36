/*
 * Test helpers that move bytes between standard containers and CDataBuffer. bufferOf copies a byte
 * vector or a string into a new owned buffer through copyData, and bytesOf copies getSize bytes
 * from getData back out into a vector.
 */
#pragma once

#include "QXThreads/CDataBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// An owned copy of the bytes.
inline CDataBuffer bufferOf(const std::vector<std::uint8_t>& bytes) {
    CDataBuffer buffer;
    buffer.copyData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

inline CDataBuffer bufferOf(const std::string& text) {
    CDataBuffer buffer;
    buffer.copyData(text.data(), static_cast<uint32_t>(text.size()));
    return buffer;
}

inline std::vector<std::uint8_t> bytesOf(const CDataBuffer& buffer) {
    return std::vector<std::uint8_t>(buffer.getData(), buffer.getData() + buffer.getSize());
}

} // namespace TestSupport
