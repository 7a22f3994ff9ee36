#include "QXThreads/CThreadException.h"

#include <cstring>

namespace QX_Thread {

namespace {

std::string errorText(int errorNumber) {
    char buffer[256] = {};
    // The GNU form returns either the buffer or a static text.
    return std::string(strerror_r(errorNumber, buffer, sizeof(buffer)));
}

} // namespace

CThreadException::CThreadException(const std::string& callName, int errorNumber)
    : QX_Common::CException(callName + ": " + errorText(errorNumber)), errorNumber(errorNumber) {}

CThreadException::CThreadException(const std::string& description, const QX_Common::CException& cause)
    : QX_Common::CException(description, cause), errorNumber(0) {}

std::string CThreadException::getName() const {
    return "Thread Exception";
}

} // namespace QX_Thread
