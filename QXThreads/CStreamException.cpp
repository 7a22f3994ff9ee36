/*
 * Constructs stream exceptions from a description, optionally chained to the exception that caused
 * them.
 */
#include "QXThreads/CStreamException.h"

namespace QX_Unix {

CStreamException::CStreamException(const std::string& description) : QX_Common::CException(description) {}

// The cause goes to the common exception base together with the description.
CStreamException::CStreamException(const std::string& description, const QX_Common::CException& cause)
    : QX_Common::CException(description, cause) {}

} // namespace QX_Unix
