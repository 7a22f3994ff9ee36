#include "QXThreads/CCipherException.h"

CCipherException::CCipherException(const std::string& description) : QX_Common::CException(description) {}

CCipherException::~CCipherException() = default;

std::string CCipherException::getName() const {
    return "Cipher Exception";
}
