#pragma once

#include <string>

namespace Platform {

// Why a stream failed: the platform error number or the TLS failure, with a readable cause.
// It is what a stream hands its users in place of the phone platform's error object.
struct CStreamError {
    enum class EDomain {
        None,  // no failure
        Posix, // code is an errno value
        Tls    // code is OpenSSL's certificate verification result, or 0 for other TLS failures
    };

    EDomain domain = EDomain::None;
    int code = 0;
    std::string description;

    bool isSet() const { return domain != EDomain::None; }

    bool operator==(const CStreamError&) const = default;
};

} // namespace Platform
