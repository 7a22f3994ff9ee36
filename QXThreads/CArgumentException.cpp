#include "QXThreads/CArgumentException.h"

namespace QX_Common {

CArgumentException::CArgumentException(const std::string& description, const std::string& argument)
    : CException(argument + ": " + description), argument(argument) {}

} // namespace QX_Common
