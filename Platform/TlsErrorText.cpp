#include "Platform/TlsErrorText.h"

#include <openssl/err.h>

namespace Platform {

std::string takeSslErrorText() {
    std::string text;
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        if (text.empty()) {
            char buffer[256];
            ERR_error_string_n(code, buffer, sizeof(buffer));
            text = buffer;
        }
    }
    return text;
}

CStreamError tlsError(const std::string& what, int code, const std::string& cause) {
    return CStreamError{CStreamError::EDomain::Tls, code,
                        what + ": " + (cause.empty() ? "unknown cause" : cause)};
}

} // namespace Platform
