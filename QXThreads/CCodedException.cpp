#include "QXThreads/CCodedException.h"

namespace QX_Common {

CCodedException::CCodedException(const std::string& description, int code)
    : CException(description), code(code) {}

std::string CCodedException::getName() const {
    return "Coded Exception";
}

} // namespace QX_Common
