#include "QXThreads/CIPhoneCipherException.h"

#include "Platform/SecurityStatus.h"

namespace {

// At most 511 ASCII characters, as the description always was.
std::string asciiDescription(int status) {
    std::string description = Platform::describeSecurityStatus(status);
    if (description.size() > 511) {
        description.resize(511);
    }
    for (char& c : description) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            c = '?';
        }
    }
    return description;
}

} // namespace

CIPhoneCipherException::CIPhoneCipherException(const std::string& text, int status)
    : CCipherException(std::string()) {
    setMessage(text + ": " + asciiDescription(status));
}

CIPhoneCipherException::~CIPhoneCipherException() = default;

std::string CIPhoneCipherException::getName() const {
    return "IPhoneCipher Exception";
}
