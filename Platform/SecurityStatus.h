#pragma once

#include <string>

namespace Platform {

// Results of the key store and of the public-key, certificate and random-number calls:
// 0 for success, a positive value is the errno of a failed system call, a negative value one
// of these.
enum SecurityStatus : int {
    StatusSuccess = 0,
    StatusItemNotFound = -1,
    StatusDuplicateItem = -2,
    StatusDamagedItem = -3,
    StatusInvalidParameter = -4,
    StatusNoKey = -5,
    StatusCryptoFailure = -6,
    StatusDecodeFailure = -7,
    StatusVerifyFailed = -8,
    StatusUnsafeFolder = -9,
    StatusNoUserFolder = -10,
    StatusUnsupportedKey = -11,
};

// A sentence for the status, for exception texts. It never contains data of the call.
std::string describeSecurityStatus(int status);

} // namespace Platform
