#include "Platform/SecureRandom.h"

#include "Platform/SecurityStatus.h"

#include <climits>
#include <openssl/err.h>
#include <openssl/rand.h>

namespace Platform {

int secureRandomBytes(std::uint8_t* out, std::size_t length) {
    while (length > 0) {
        const int chunk = length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
        if (RAND_bytes(out, chunk) != 1) {
            ERR_clear_error();
            return StatusCryptoFailure;
        }
        out += chunk;
        length -= static_cast<std::size_t>(chunk);
    }
    return StatusSuccess;
}

} // namespace Platform
