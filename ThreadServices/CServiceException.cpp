#include "ThreadServices/CServiceException.h"

CServiceException::CServiceException(const std::string& description) : QX_Common::CException(description) {}

std::string CServiceException::getName() const {
    return "Service Exception";
}
