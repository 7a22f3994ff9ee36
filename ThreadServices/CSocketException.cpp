#include "ThreadServices/CSocketException.h"

CSocketException::CSocketException(const std::string& description) : QX_Common::CException(description) {}

CSocketException::CSocketException(const std::string& description, const QX_Common::CException& cause)
    : QX_Common::CException(description, cause) {}

std::string CSocketException::getName() const {
    return "Socket Exception";
}
