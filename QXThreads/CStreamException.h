#pragma once

#include "QXThreads/CException.h"

#include <string>

namespace QX_Unix {

// A descriptor stream could not do what was asked: a refused direction, a failed poll,
// read or write. The stream stays usable afterwards.
class CStreamException : public QX_Common::CException {
public:
    explicit CStreamException(const std::string& description);
    CStreamException(const std::string& description, const QX_Common::CException& cause);
};

} // namespace QX_Unix
