#include "Platform/SecurityStatus.h"

#include <cstring>

namespace Platform {

std::string describeSecurityStatus(int status) {
    switch (status) {
    case StatusSuccess:
        return "No error";
    case StatusItemNotFound:
        return "The item could not be found in the key store";
    case StatusDuplicateItem:
        return "The item already exists in the key store";
    case StatusDamagedItem:
        return "The key store item is damaged";
    case StatusInvalidParameter:
        return "One or more parameters passed to the function were not valid";
    case StatusNoKey:
        return "No key was given for the operation";
    case StatusCryptoFailure:
        return "The cryptographic operation failed";
    case StatusDecodeFailure:
        return "The data could not be decoded";
    case StatusVerifyFailed:
        return "The signature does not match the data";
    case StatusUnsafeFolder:
        return "The key store folder is not private to this user";
    case StatusNoUserFolder:
        return "No folder for the key store could be determined";
    case StatusUnsupportedKey:
        return "The key is not an RSA key";
    default:
        break;
    }
    if (status > 0) {
        char buffer[256];
        // GNU strerror_r answers a pointer that may or may not be the buffer.
        return strerror_r(status, buffer, sizeof(buffer));
    }
    return "Unknown status " + std::to_string(status);
}

} // namespace Platform
