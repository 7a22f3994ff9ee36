/*
 * Builds cipher exceptions whose message joins the caller's text with a readable phrase for the
 * engine's status code. Each code the engine defines maps to a fixed English phrase, and any other
 * code maps to "Unknown".
 */
#include "QXThreads/CMacOSCipherException.h"

#include "Platform/CAesCryptor.h"

CMacOSCipherException::CMacOSCipherException(const std::string& text, int status)
    : CCipherException(std::string()) {
    // Example: "Unable to update symmetric encryption" with a decode-error status becomes "Unable
    // to update symmetric encryption: Input data did not decode or decrypt properly".
    setMessage(text + ": " + statusText(status));
}

CMacOSCipherException::~CMacOSCipherException() = default;

std::string CMacOSCipherException::getName() const {
    return "MacOS Cipher Exception";
}

std::string CMacOSCipherException::statusText(int status) {
    switch (status) {
    case Platform::CAesCryptor::StatusSuccess:
        return "Success";
    case Platform::CAesCryptor::StatusParamError:
        return "Illegal parameter value";
    case Platform::CAesCryptor::StatusBufferTooSmall:
        return "Insufficent buffer provided for specified operation";
    case Platform::CAesCryptor::StatusMemoryFailure:
        return "Memory allocation failure";
    case Platform::CAesCryptor::StatusAlignmentError:
        return "Input size was not aligned properly";
    case Platform::CAesCryptor::StatusDecodeError:
        return "Input data did not decode or decrypt properly";
    case Platform::CAesCryptor::StatusUnimplemented:
        return "Function not implemented for the current algorithm";
    default:
        return "Unknown";
    }
}
