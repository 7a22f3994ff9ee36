#include "Platform/CAesCryptor.h"

#include <climits>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace Platform {

namespace {

const EVP_CIPHER* cipherFor(CAesCryptor::EMode mode, std::size_t keyLength) {
    const bool ecb = mode == CAesCryptor::ModeECB;
    switch (keyLength) {
    case 16:
        return ecb ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    case 24:
        return ecb ? EVP_aes_192_ecb() : EVP_aes_192_cbc();
    case 32:
        return ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

bool validVector(CAesCryptor::EMode mode, const std::uint8_t* iv, std::size_t ivLength) {
    return mode == CAesCryptor::ModeECB || (iv != nullptr && ivLength == CAesCryptor::blockSize);
}

} // namespace

CAesCryptor::~CAesCryptor() {
    // Freeing the context wipes the key schedule.
    EVP_CIPHER_CTX_free(context);
}

int CAesCryptor::create(EOperation operation, EMode newMode, const std::uint8_t* key, std::size_t keyLength,
                        const std::uint8_t* iv, std::size_t ivLength) {
    const EVP_CIPHER* cipher = cipherFor(newMode, keyLength);
    if (key == nullptr || cipher == nullptr || !validVector(newMode, iv, ivLength)) {
        return StatusParamError;
    }
    EVP_CIPHER_CTX* created = EVP_CIPHER_CTX_new();
    if (created == nullptr) {
        return StatusMemoryFailure;
    }
    const int encrypting = operation == OperationEncrypt ? 1 : 0;
    if (EVP_CipherInit_ex(created, cipher, nullptr, key, newMode == ModeECB ? nullptr : iv, encrypting) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(created, 0) != 1) {
        EVP_CIPHER_CTX_free(created);
        ERR_clear_error();
        return StatusParamError;
    }
    EVP_CIPHER_CTX_free(context);
    context = created;
    mode = newMode;
    pending = 0;
    return StatusSuccess;
}

int CAesCryptor::reset(const std::uint8_t* iv, std::size_t ivLength) {
    if (context == nullptr || !validVector(mode, iv, ivLength)) {
        return StatusParamError;
    }
    if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, mode == ModeECB ? nullptr : iv, -1) != 1) {
        ERR_clear_error();
        return StatusParamError;
    }
    pending = 0;
    return StatusSuccess;
}

std::size_t CAesCryptor::outputLength(std::size_t inputLength, bool final) const {
    // Without padding the finish adds nothing; only whole blocks ever come out.
    const std::size_t total = pending + inputLength;
    return total - total % blockSize;
}

int CAesCryptor::update(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t capacity,
                        std::size_t& written) {
    written = 0;
    if (context == nullptr || (in == nullptr && length != 0) || length > static_cast<std::size_t>(INT_MAX)) {
        return StatusParamError;
    }
    if (length == 0) {
        return StatusSuccess;
    }
    if (out == nullptr || capacity < outputLength(length, false)) {
        return StatusBufferTooSmall;
    }
    int produced = 0;
    if (EVP_CipherUpdate(context, out, &produced, in, static_cast<int>(length)) != 1) {
        ERR_clear_error();
        return StatusParamError;
    }
    pending = (pending + length) % blockSize;
    written = static_cast<std::size_t>(produced);
    return StatusSuccess;
}

int CAesCryptor::finish(std::uint8_t* out, std::size_t capacity, std::size_t& written) {
    written = 0;
    if (context == nullptr) {
        return StatusParamError;
    }
    if (pending != 0) {
        return StatusAlignmentError;
    }
    // Nothing is held back, so the finish writes nothing; a scratch block keeps the call
    // from ever writing past the caller's buffer.
    std::uint8_t scratch[blockSize];
    int produced = 0;
    if (EVP_CipherFinal_ex(context, scratch, &produced) != 1 || produced != 0) {
        ERR_clear_error();
        return StatusDecodeError;
    }
    return StatusSuccess;
}

} // namespace Platform
