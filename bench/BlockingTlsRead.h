#pragma once

#include <cstddef>
#include <openssl/ssl.h>

namespace BenchWire {

// Blocking reads until count bytes arrived; false when the connection failed or ended first.
inline bool readExactly(SSL* ssl, char* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        int n = SSL_read(ssl, buffer + done, static_cast<int>(count - done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace BenchWire
