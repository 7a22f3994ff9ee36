#include "Platform/CRsaKey.h"

#include "Platform/SecurityStatus.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <utility>

namespace Platform {

namespace {

constexpr int minimumBits = 512;
constexpr int maximumBits = 16384;

// OpenSSL wants a real pointer even for zero bytes.
const std::uint8_t noBytes[1] = {0};

const std::uint8_t* bytesOrEmpty(const std::uint8_t* in, std::size_t length) {
    return length == 0 || in == nullptr ? noBytes : in;
}

// Failures leave reasons on the thread's error queue; they are not ours to keep.
int failure(int status) {
    ERR_clear_error();
    return status;
}

class CContext {
public:
    explicit CContext(EVP_PKEY* key) : context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)) {}
    ~CContext() { EVP_PKEY_CTX_free(context); }
    CContext(const CContext&) = delete;
    CContext& operator=(const CContext&) = delete;
    EVP_PKEY_CTX* get() const { return context; }

private:
    EVP_PKEY_CTX* context;
};

// The padding mode and, for signatures, the digest whose DigestInfo is signed.
bool encryptionPadding(CRsaKey::EPadding padding, int& mode) {
    switch (padding) {
    case CRsaKey::PaddingNone:
        mode = RSA_NO_PADDING;
        return true;
    case CRsaKey::PaddingPKCS1:
        mode = RSA_PKCS1_PADDING;
        return true;
    default:
        return false;
    }
}

bool signaturePadding(CRsaKey::EPadding padding, int& mode, const EVP_MD*& digest) {
    digest = nullptr;
    switch (padding) {
    case CRsaKey::PaddingNone:
        mode = RSA_NO_PADDING;
        return true;
    case CRsaKey::PaddingPKCS1:
        mode = RSA_PKCS1_PADDING;
        return true;
    case CRsaKey::PaddingPKCS1MD5:
        mode = RSA_PKCS1_PADDING;
        digest = EVP_md5();
        return true;
    case CRsaKey::PaddingPKCS1SHA1:
        mode = RSA_PKCS1_PADDING;
        digest = EVP_sha1();
        return true;
    default:
        // MD2 is long broken and not offered by the crypto library.
        return false;
    }
}

int copyOut(const Bytes& result, std::size_t length, std::uint8_t* out, std::size_t capacity,
            std::size_t& written) {
    if (length > capacity) {
        return StatusInvalidParameter;
    }
    if (length != 0) {
        std::memcpy(out, result.data(), length);
    }
    written = length;
    return StatusSuccess;
}

// Exactly one PKCS #1 DER key of the given half: trailing bytes are refused too.
int importKey(const Bytes& der, bool privateHalf, CRsaKey& result) {
    const unsigned char* cursor = der.data();
    EVP_PKEY* imported = nullptr;
    if (!der.empty()) {
        imported = privateHalf ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, long(der.size()))
                               : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, long(der.size()));
    }
    if (imported == nullptr) {
        return failure(StatusDecodeFailure);
    }
    if (cursor != der.data() + der.size() || !EVP_PKEY_is_a(imported, "RSA")) {
        EVP_PKEY_free(imported);
        return failure(StatusDecodeFailure);
    }
    result = CRsaKey(imported, privateHalf);
    return StatusSuccess;
}

using Initialise = int (*)(EVP_PKEY_CTX* context);
using Transform = int (*)(EVP_PKEY_CTX* context, unsigned char* out, std::size_t* outLength,
                          const unsigned char* in, std::size_t inLength);

// One encryption, decryption or signature with the key: at most one block comes out. The
// block is wiped afterwards, since a decryption leaves plaintext in it.
int transformBlock(EVP_PKEY* key, Initialise initialise, Transform transform, int mode, const EVP_MD* digest,
                   const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t capacity,
                   std::size_t& written) {
    CContext context(key);
    Bytes result(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
    std::size_t resultLength = result.size();
    int status = StatusSuccess;
    if (context.get() == nullptr || initialise(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), mode) != 1 ||
        (digest != nullptr && EVP_PKEY_CTX_set_signature_md(context.get(), digest) != 1) ||
        transform(context.get(), result.data(), &resultLength, bytesOrEmpty(in, length), length) != 1) {
        status = failure(StatusCryptoFailure);
    } else {
        status = copyOut(result, resultLength, out, capacity, written);
    }
    cleanse(result);
    return status;
}

} // namespace

CRsaKey::~CRsaKey() {
    EVP_PKEY_free(key);
}

CRsaKey::CRsaKey(CRsaKey&& other) noexcept
    : key(std::exchange(other.key, nullptr)), hasPrivateHalf(std::exchange(other.hasPrivateHalf, false)) {}

CRsaKey& CRsaKey::operator=(CRsaKey&& other) noexcept {
    if (this != &other) {
        EVP_PKEY_free(key);
        key = std::exchange(other.key, nullptr);
        hasPrivateHalf = std::exchange(other.hasPrivateHalf, false);
    }
    return *this;
}

int CRsaKey::generatePair(int bits, CRsaKey& publicKey, CRsaKey& privateKey) {
    if (bits < minimumBits || bits > maximumBits) {
        return StatusInvalidParameter;
    }
    EVP_PKEY* pair = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (pair == nullptr) {
        return failure(StatusCryptoFailure);
    }
    CRsaKey generated(pair, true);
    Bytes publicDer;
    int status = generated.exportPublicData(publicDer);
    CRsaKey publicHalf;
    if (status == StatusSuccess) {
        status = importPublic(publicDer, publicHalf);
    }
    if (status != StatusSuccess) {
        return status;
    }
    publicKey = std::move(publicHalf);
    privateKey = std::move(generated);
    return StatusSuccess;
}

int CRsaKey::importPublic(const Bytes& der, CRsaKey& result) {
    return importKey(der, false, result);
}

int CRsaKey::importPrivate(const Bytes& der, CRsaKey& result) {
    return importKey(der, true, result);
}

int CRsaKey::blockSize() const {
    return key == nullptr ? 0 : EVP_PKEY_get_size(key);
}

int CRsaKey::exportData(Bytes& der) const {
    if (key == nullptr) {
        return StatusNoKey;
    }
    if (!hasPrivateHalf) {
        return exportPublicData(der);
    }
    unsigned char* encoded = nullptr;
    const int length = i2d_PrivateKey(key, &encoded);
    if (length <= 0) {
        return failure(StatusCryptoFailure);
    }
    cleanse(der);
    der.assign(encoded, encoded + length);
    OPENSSL_clear_free(encoded, static_cast<std::size_t>(length));
    return StatusSuccess;
}

int CRsaKey::exportPublicData(Bytes& der) const {
    if (key == nullptr) {
        return StatusNoKey;
    }
    unsigned char* encoded = nullptr;
    const int length = i2d_PublicKey(key, &encoded);
    if (length <= 0) {
        return failure(StatusCryptoFailure);
    }
    der.assign(encoded, encoded + length);
    OPENSSL_free(encoded);
    return StatusSuccess;
}

int CRsaKey::encrypt(EPadding padding, const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                     std::size_t capacity, std::size_t& written) const {
    written = 0;
    int mode = 0;
    if (key == nullptr) {
        return StatusNoKey;
    }
    if (!encryptionPadding(padding, mode)) {
        return StatusInvalidParameter;
    }
    return transformBlock(key, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, mode, nullptr, in, length, out,
                          capacity, written);
}

int CRsaKey::decrypt(EPadding padding, const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                     std::size_t capacity, std::size_t& written) const {
    written = 0;
    int mode = 0;
    if (!isPrivate()) {
        return StatusNoKey;
    }
    if (!encryptionPadding(padding, mode)) {
        return StatusInvalidParameter;
    }
    return transformBlock(key, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, mode, nullptr, in, length, out,
                          capacity, written);
}

int CRsaKey::sign(EPadding padding, const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                  std::size_t capacity, std::size_t& written) const {
    written = 0;
    int mode = 0;
    const EVP_MD* digest = nullptr;
    if (!isPrivate()) {
        return StatusNoKey;
    }
    if (!signaturePadding(padding, mode, digest)) {
        return StatusInvalidParameter;
    }
    return transformBlock(key, EVP_PKEY_sign_init, EVP_PKEY_sign, mode, digest, in, length, out, capacity,
                          written);
}

int CRsaKey::verify(EPadding padding, const std::uint8_t* in, std::size_t length,
                    const std::uint8_t* signature, std::size_t signatureLength) const {
    int mode = 0;
    const EVP_MD* digest = nullptr;
    if (key == nullptr) {
        return StatusNoKey;
    }
    if (!signaturePadding(padding, mode, digest)) {
        return StatusInvalidParameter;
    }
    CContext context(key);
    if (context.get() == nullptr || EVP_PKEY_verify_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), mode) != 1 ||
        (digest != nullptr && EVP_PKEY_CTX_set_signature_md(context.get(), digest) != 1) ||
        EVP_PKEY_verify(context.get(), bytesOrEmpty(signature, signatureLength), signatureLength,
                        bytesOrEmpty(in, length), length) != 1) {
        return failure(StatusVerifyFailed);
    }
    return StatusSuccess;
}

} // namespace Platform
