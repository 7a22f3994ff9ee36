#pragma once

#include "QXThreads/CStreamException.h"

#include <string>

namespace QX_Unix {

// A descriptor did not become ready within the time the caller allowed.
class CStreamTimeoutException : public CStreamException {
public:
    explicit CStreamTimeoutException(const std::string& description);
};

} // namespace QX_Unix
