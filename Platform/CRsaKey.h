#pragma once

#include "Platform/SecureBytes.h"

#include <cstddef>
#include <cstdint>

typedef struct evp_pkey_st EVP_PKEY;

namespace Platform {

// One RSA key: a public key, or a private key (which holds its public half too). Keys travel
// in and out of the key store as PKCS #1 DER (RSAPublicKey, RSAPrivateKey). Every operation
// answers a SecurityStatus; nothing here logs.
class CRsaKey {
public:
    enum EPadding {
        // Raw RSA: the input must be exactly one block.
        PaddingNone,
        // PKCS #1 v1.5; for signing, the block type 1 padding of the given bytes alone.
        PaddingPKCS1,
        // PKCS #1 v1.5 signatures over a digest of the named kind (the input is the digest).
        PaddingPKCS1MD2,
        PaddingPKCS1MD5,
        PaddingPKCS1SHA1,
    };

    CRsaKey() = default;
    // Takes over a key reference (one reference count); hasPrivateHalf tells what it holds.
    CRsaKey(EVP_PKEY* key, bool hasPrivateHalf) : key(key), hasPrivateHalf(hasPrivateHalf) {}
    ~CRsaKey();
    CRsaKey(CRsaKey&& other) noexcept;
    CRsaKey& operator=(CRsaKey&& other) noexcept;
    CRsaKey(const CRsaKey&) = delete;
    CRsaKey& operator=(const CRsaKey&) = delete;

    bool isNull() const { return key == nullptr; }
    bool isPrivate() const { return key != nullptr && hasPrivateHalf; }

    // A new pair of the given size in bits (512 at least).
    static int generatePair(int bits, CRsaKey& publicKey, CRsaKey& privateKey);
    static int importPublic(const Bytes& der, CRsaKey& key);
    static int importPrivate(const Bytes& der, CRsaKey& key);

    // The modulus size in bytes; 0 for no key.
    int blockSize() const;
    // The private key's DER for a private key, else the public key's.
    int exportData(Bytes& der) const;
    // The public key's DER, also of a private key.
    int exportPublicData(Bytes& der) const;

    // Each writes at most capacity bytes to out and sets written. Encryption and verification
    // use the public half, decryption and signing the private one.
    int encrypt(EPadding padding, const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                std::size_t capacity, std::size_t& written) const;
    int decrypt(EPadding padding, const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                std::size_t capacity, std::size_t& written) const;
    int sign(EPadding padding, const std::uint8_t* in, std::size_t length, std::uint8_t* out,
             std::size_t capacity, std::size_t& written) const;
    // StatusSuccess exactly when the signature matches; StatusVerifyFailed otherwise.
    int verify(EPadding padding, const std::uint8_t* in, std::size_t length, const std::uint8_t* signature,
               std::size_t signatureLength) const;

private:
    EVP_PKEY* key = nullptr;
    bool hasPrivateHalf = false;
};

} // namespace Platform
