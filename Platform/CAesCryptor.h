#pragma once

#include <cstddef>
#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace Platform {

// An AES encryptor or decryptor in ECB or CBC mode without padding: the caller feeds whole
// blocks, or the finish reports an alignment error. The key's length (16, 24 or 32 bytes)
// chooses AES-128, -192 or -256. A cryptor is created once per key and reset to a new
// initialisation vector for every message.
class CAesCryptor {
public:
    // The statuses every operation answers.
    enum EStatus {
        StatusSuccess = 0,
        StatusParamError = -4300,
        StatusBufferTooSmall = -4301,
        StatusMemoryFailure = -4302,
        StatusAlignmentError = -4303,
        StatusDecodeError = -4304,
        StatusUnimplemented = -4305,
    };
    enum EOperation { OperationEncrypt, OperationDecrypt };
    enum EMode { ModeCBC, ModeECB };

    static constexpr std::size_t blockSize = 16;

    CAesCryptor() = default;
    ~CAesCryptor();
    CAesCryptor(const CAesCryptor&) = delete;
    CAesCryptor& operator=(const CAesCryptor&) = delete;

    // CBC needs an initialisation vector of one block; ECB ignores it (null is fine).
    int create(EOperation operation, EMode mode, const std::uint8_t* key, std::size_t keyLength,
               const std::uint8_t* iv, std::size_t ivLength);
    // Starts a new message with the same key: the chain begins at iv again.
    int reset(const std::uint8_t* iv, std::size_t ivLength);
    // How many bytes update (and, with final, the finish) will produce for this input.
    std::size_t outputLength(std::size_t inputLength, bool final) const;
    int update(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t capacity,
               std::size_t& written);
    int finish(std::uint8_t* out, std::size_t capacity, std::size_t& written);

private:
    EVP_CIPHER_CTX* context = nullptr;
    EMode mode = ModeCBC;
    // Input bytes held back until a whole block arrives.
    std::size_t pending = 0;
};

} // namespace Platform
