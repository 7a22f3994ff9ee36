#pragma once

#include "QXThreads/CException.h"

#include <string>

namespace QX_Common {

// An operation that the object's present state does not allow.
class CIllegalStateException : public CException {
public:
    explicit CIllegalStateException(const std::string& description);
};

} // namespace QX_Common
