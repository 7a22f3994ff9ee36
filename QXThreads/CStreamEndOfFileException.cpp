/*
 * Passes the end-of-file description straight to the general stream exception.
 */
#include "QXThreads/CStreamEndOfFileException.h"

namespace QX_Unix {

CStreamEndOfFileException::CStreamEndOfFileException(const std::string& description)
    : CStreamException(description) {}

} // namespace QX_Unix
