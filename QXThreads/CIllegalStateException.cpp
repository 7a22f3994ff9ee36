/*
 * Builds the state exception by passing its description unchanged to CException.
 */
#include "QXThreads/CIllegalStateException.h"

namespace QX_Common {

CIllegalStateException::CIllegalStateException(const std::string& description) : CException(description) {}

} // namespace QX_Common
