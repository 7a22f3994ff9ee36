/*
 * The message is prefixed with the argument's name, as in "algorithm: Symmetric algorithm not
 * supported", and the name is also kept.
 */
#include "QXThreads/CNotSupportedException.h"

namespace QX_Common {

CNotSupportedException::CNotSupportedException(const std::string& description, const std::string& argument)
    : CException(argument + ": " + description), argument(argument) {}

} // namespace QX_Common
