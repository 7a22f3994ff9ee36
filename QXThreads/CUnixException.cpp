#include "QXThreads/CUnixException.h"

#include <cstring>

namespace QX_Unix {

namespace {

std::string errorText(int errorNumber) {
    char buffer[256] = {};
    // The GNU form returns either the buffer or a static text.
    return std::string(strerror_r(errorNumber, buffer, sizeof(buffer)));
}

} // namespace

CUnixException::CUnixException(const std::string& callName, int errorNumber)
    : QX_Common::CException(callName + ": " + errorText(errorNumber)), errorNumber(errorNumber) {}

std::string CUnixException::getName() const {
    return "Unix Exception";
}

} // namespace QX_Unix
