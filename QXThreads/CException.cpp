#include "QXThreads/CException.h"

#include <algorithm>

namespace QX_Common {

CException::CException() : CException(std::string()) {}

CException::CException(const std::string& description) : messageCount(1) {
    messages[0] = formatMessage(description);
}

CException::CException(const std::string& description, const CException& cause) : messageCount(1) {
    chainCause(formatMessage(description), cause);
}

CException::CException(const CException& other)
    : CRefCountedObject(other), CPinBoarded(other), messageCount(other.messageCount) {
    for (int i = 0; i < messageCount; ++i) {
        messages[i] = other.messages[i];
    }
}

CException& CException::operator=(const CException& other) {
    if (this != &other) {
        for (int i = 0; i < maximumMessages; ++i) {
            messages[i] = i < other.messageCount ? other.messages[i] : std::string();
        }
        messageCount = other.messageCount;
    }
    return *this;
}

CException::~CException() = default;

std::string CException::getMessage() const {
    return messages[0];
}

void CException::setMessage(const std::string& message) {
    messages[0] = message;
}

std::string CException::toString() const {
    return messages[0];
}

std::string CException::getName() const {
    return "Exception";
}

void CException::printMessages(std::ostream& stream) const {
    for (int i = 0; i < messageCount; ++i) {
        stream << messages[i] << std::endl;
    }
}

std::string CException::formatMessage(const std::string& description) const {
    // Called from this class's constructors only, so the name is always this base's, whatever
    // the class under construction; subclasses' names show through getName afterwards.
    return CException::getName() + ": " + (description.empty() ? std::string("No description") : description);
}

void CException::chainCause(const std::string& message, const CException& cause) {
    const int inherited = std::min<int>(cause.messageCount, maximumMessages - 1);
    for (int i = 0; i < inherited; ++i) {
        messages[i + 1] = cause.messages[i];
    }
    messages[0] = message;
    messageCount = inherited + 1;
}

} // namespace QX_Common
