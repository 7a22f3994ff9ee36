#include "ThreadServices/CMessageException.h"

CMessageException::CMessageException(const std::string& description) : QX_Common::CException(description) {}

std::string CMessageException::getName() const {
    return "ControlMessage Exception";
}
