#include "QXThreads/CBufferOverflowException.h"

CBufferOverflowException::CBufferOverflowException(const std::string& description)
    : CException(description) {}

std::string CBufferOverflowException::getName() const {
    return "BufferOverflow Exception";
}
