#include "QXThreads/CCipherFactory.h"

namespace {

// Constant for the life of the process; plain arrays need no start-up order.
const char publicKeyWord[] = "publicKey";
const char privateKeyWord[] = "privateKey";

std::string keyTagFor(const std::string& tag, const char* word) {
    if (tag.empty()) {
        return word;
    }
    if (tag.back() == '.') {
        return tag + word;
    }
    return tag + "." + word;
}

} // namespace

CCipherFactory::~CCipherFactory() = default;

CCipherFactory::CAsymmetricCipher::CAsymmetricCipher(int keyType) : keyType(keyType), persistent(false) {}

CCipherFactory::CAsymmetricCipher::~CAsymmetricCipher() = default;

std::string CCipherFactory::CAsymmetricCipher::getPublicKeyTag(const std::string& tag) {
    return keyTagFor(tag, publicKeyWord);
}

std::string CCipherFactory::CAsymmetricCipher::getPrivateKeyTag(const std::string& tag) {
    return keyTagFor(tag, privateKeyWord);
}

CCipherFactory::CSymmetricCipher::CSymmetricCipher(int algorithm, int mode)
    : algorithm(algorithm), mode(mode) {}

CCipherFactory::CSymmetricCipher::CSymmetricCipher(int algorithm, int mode, CDataBuffer* iv, CDataBuffer* key)
    : algorithm(algorithm), mode(mode), key(key), iv(iv) {}

CCipherFactory::CSymmetricCipher::~CSymmetricCipher() {
    delete key;
    delete iv;
}

void CCipherFactory::CSymmetricCipher::setIV(CDataBuffer* buffer) {
    // Handing back the buffer already held must not delete it under the caller.
    if (buffer != iv) {
        delete iv;
        iv = buffer;
    }
}

void CCipherFactory::CSymmetricCipher::setKey(CDataBuffer* buffer) {
    if (buffer != key) {
        delete key;
        key = buffer;
    }
}

CCipherFactory::CHashFunction::~CHashFunction() = default;

CCipherFactory::CRandomGenerator::~CRandomGenerator() = default;

CCipherFactory::CCertificate::~CCertificate() = default;
