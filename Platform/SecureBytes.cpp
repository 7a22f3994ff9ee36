#include "Platform/SecureBytes.h"

#include <openssl/crypto.h>

namespace Platform {

void cleanse(Bytes& bytes) {
    // The capacity, not only the size: a shrunk vector still holds the old bytes.
    if (bytes.capacity() != 0) {
        bytes.resize(bytes.capacity());
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    bytes.clear();
}

void cleanse(void* data, std::size_t length) {
    if (data != nullptr && length != 0) {
        OPENSSL_cleanse(data, length);
    }
}

} // namespace Platform
