#include "Platform/Digests.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace Platform {

namespace {

bool digest(const EVP_MD* type, const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    static const std::uint8_t nothing = 0;
    if (EVP_Digest(length == 0 ? &nothing : data, length, out, nullptr, type, nullptr) != 1) {
        ERR_clear_error();
        return false;
    }
    return true;
}

} // namespace

bool md5Digest(const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    return digest(EVP_md5(), data, length, out);
}

bool sha1Digest(const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    return digest(EVP_sha1(), data, length, out);
}

bool sha256Digest(const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
    return digest(EVP_sha256(), data, length, out);
}

} // namespace Platform
