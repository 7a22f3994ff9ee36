/*
 * Passes the timeout description straight to the general stream exception.
 */
#include "QXThreads/CStreamTimeoutException.h"

namespace QX_Unix {

CStreamTimeoutException::CStreamTimeoutException(const std::string& description)
    : CStreamException(description) {}

} // namespace QX_Unix
