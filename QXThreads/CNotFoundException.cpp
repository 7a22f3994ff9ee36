/*
 * Keeps the description as the message and names itself "Not Found Exception".
 */
#include "QXThreads/CNotFoundException.h"

CNotFoundException::CNotFoundException(const std::string& description) : CException(description) {}

std::string CNotFoundException::getName() const {
    return "Not Found Exception";
}
