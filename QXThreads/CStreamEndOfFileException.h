#pragma once

#include "QXThreads/CStreamException.h"

#include <string>

namespace QX_Unix {

// A read or write moved no byte: the other end is gone.
class CStreamEndOfFileException : public CStreamException {
public:
    explicit CStreamEndOfFileException(const std::string& description);
};

} // namespace QX_Unix
