#include "QXThreads/CIPhoneAsymmetricCipher.h"

#include "Platform/CKeyStore.h"
#include "Platform/SecurityStatus.h"
#include "QXThreads/CAutoPointer.h"
#include "QXThreads/CCipherException.h"
#include "QXThreads/CIPhoneCipherException.h"
#include "QXThreads/CIPhoneHashFunction.h"

#include <utility>

using Platform::Bytes;
using Platform::CKeyStore;
using Platform::CRsaKey;

namespace {

Platform::CRsaKey::EPadding platformPadding(int padding) {
    switch (padding) {
    case CCipherFactory::PaddingPKCS1:
        return CRsaKey::PaddingPKCS1;
    case CCipherFactory::PaddingPKCS1MD2:
        return CRsaKey::PaddingPKCS1MD2;
    case CCipherFactory::PaddingPKCS1MD5:
        return CRsaKey::PaddingPKCS1MD5;
    case CCipherFactory::PaddingPKCS1SHA1:
        return CRsaKey::PaddingPKCS1SHA1;
    default:
        return CRsaKey::PaddingNone;
    }
}

// The digest a signature with this padding covers.
int signatureHashType(int padding) {
    switch (padding) {
    case CCipherFactory::PaddingNone:
        return CCipherFactory::HashTypeNone;
    case CCipherFactory::PaddingPKCS1MD5:
        return CCipherFactory::HashTypeMD5;
    case CCipherFactory::PaddingPKCS1SHA1:
        return CCipherFactory::HashTypeSHA1;
    default:
        throw CCipherException("Invalid hash type for signature");
    }
}

Bytes bytesOf(const CDataBuffer& buffer) {
    return buffer.getSize() == 0 ? Bytes() : Bytes(buffer.getData(), buffer.getData() + buffer.getSize());
}

// The user's key store; a failure to find its folder is reported with the caller's text.
CKeyStore userStore(const char* failureText) {
    std::string folder;
    const int status = CKeyStore::userFolder(folder);
    if (status != Platform::StatusSuccess) {
        throw CIPhoneCipherException(failureText, status);
    }
    return CKeyStore(folder);
}

// The key stored under the tag bytes, or null when there is none.
std::unique_ptr<CRsaKey> findKey(const CKeyStore& store, const Bytes& tag, bool isPrivate,
                                 const char* failureText) {
    Bytes value;
    int status = store.find(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag, value);
    if (status == Platform::StatusItemNotFound) {
        return nullptr;
    }
    auto key = std::make_unique<CRsaKey>();
    if (status == Platform::StatusSuccess) {
        status = isPrivate ? CRsaKey::importPrivate(value, *key) : CRsaKey::importPublic(value, *key);
    }
    Platform::cleanse(value);
    if (status != Platform::StatusSuccess) {
        throw CIPhoneCipherException(failureText, status);
    }
    return key;
}

// A new buffer holding a copy of the bytes (the borrowing buffer only reads them).
CDataBuffer* newBufferHolding(const Bytes& bytes) {
    return CDataBuffer(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                       CDataBuffer::ModeBorrow)
        .clone();
}

// The bytes of the stored item whose value is the key's DER. The DER is wiped afterwards: it
// may be a private key's.
CDataBuffer* storedKeyData(const CRsaKey* key, int (CRsaKey::*exportKey)(Bytes&) const, const char* failure) {
    Bytes der;
    int status = key != nullptr ? (key->*exportKey)(der) : int(Platform::StatusNoKey);
    CKeyStore::CItem item;
    if (status == Platform::StatusSuccess) {
        status = userStore(failure).findByValue(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, der, item);
    }
    Platform::cleanse(der);
    if (status != Platform::StatusSuccess) {
        throw CIPhoneCipherException(failure, status);
    }
    return newBufferHolding(item.value);
}

// Hands a block the platform filled to a new buffer, which then owns it.
CDataBuffer* adoptBlock(CAutoPointer<uint8_t>& block, std::size_t length) {
    CDataBuffer* buffer = new CDataBuffer(block.get(), static_cast<uint32_t>(length), CDataBuffer::ModeAdopt);
    block.release();
    return buffer;
}

} // namespace

using Cipher = CIPhoneCipherFactory::CIPhoneAsymmetricCipher;

Cipher::CIPhoneAsymmetricCipher(int keyType) : CAsymmetricCipher(keyType) {}

Cipher::CIPhoneAsymmetricCipher(int keyType, std::unique_ptr<CRsaKey> publicKey,
                                std::unique_ptr<CRsaKey> privateKey)
    : CAsymmetricCipher(keyType), privateKey(std::move(privateKey)), publicKey(std::move(publicKey)) {}

Cipher::CIPhoneAsymmetricCipher(int keyType, CDataBuffer* publicKeyData, CDataBuffer* privateKeyData)
    : CAsymmetricCipher(keyType) {
    // Both buffers are ours from here on, whether or not their keys import.
    std::unique_ptr<CDataBuffer> publicHolder(publicKeyData);
    std::unique_ptr<CDataBuffer> privateHolder(privateKeyData);
    if (publicKeyData != nullptr) {
        CKeyStore::CItem item;
        const CKeyStore store = userStore("Unable to import public key");
        int status =
            store.findByValue(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, bytesOf(*publicKeyData), item);
        auto key = std::make_unique<CRsaKey>();
        if (status == Platform::StatusSuccess) {
            status = CRsaKey::importPublic(item.value, *key);
        }
        if (status != Platform::StatusSuccess) {
            throw CIPhoneCipherException("Unable to import public key", status);
        }
        publicKey = std::move(key);
    }
    if (privateKeyData != nullptr) {
        CKeyStore::CItem item;
        const CKeyStore store = userStore("Unable to import private key");
        Bytes reference = bytesOf(*privateKeyData);
        int status = store.findByPersistentReference(reference, item);
        // A caller that hands over private key bytes instead of a reference gets them wiped.
        Platform::cleanse(reference);
        Platform::cleanse(privateKeyData->getData(), privateKeyData->getSize());
        if (status == Platform::StatusSuccess &&
            (item.itemClass != CKeyStore::ItemClassKey || item.keyType != CKeyStore::KeyTypeRSA)) {
            status = Platform::StatusItemNotFound;
        }
        auto key = std::make_unique<CRsaKey>();
        if (status == Platform::StatusSuccess) {
            status = CRsaKey::importPrivate(item.value, *key);
        }
        if (status != Platform::StatusSuccess) {
            throw CIPhoneCipherException("Unable to import private key", status);
        }
        privateKey = std::move(key);
    }
}

Cipher::~CIPhoneAsymmetricCipher() {
    publicKey.reset();
    privateKey.reset();
}

Bytes Cipher::tagBytes(const std::string& tagText) {
    Bytes bytes(tagText.begin(), tagText.end());
    bytes.push_back(0);
    return bytes;
}

Cipher* Cipher::load(int keyType, const std::string& tag) {
    const Bytes publicTag = tagBytes(getPublicKeyTag(tag));
    const Bytes privateTag = tagBytes(getPrivateKeyTag(tag));
    const char* publicFailure = "Unable to retrieve public key from persistent store";
    const char* privateFailure = "Unable to retrieve private key from persistent store";
    const CKeyStore store = userStore(publicFailure);
    std::unique_ptr<CRsaKey> foundPublic = findKey(store, publicTag, false, publicFailure);
    std::unique_ptr<CRsaKey> foundPrivate = findKey(store, privateTag, true, privateFailure);
    if (!foundPublic && !foundPrivate) {
        return nullptr;
    }
    Cipher* cipher = new Cipher(keyType, std::move(foundPublic), std::move(foundPrivate));
    cipher->setKeyTag(tag);
    cipher->setPersistent(true);
    return cipher;
}

void Cipher::remove(const std::string& tag) {
    const char* failure = "Unable to remove keys from persistent store";
    CKeyStore store = userStore(failure);
    for (const std::string& halfTag : {getPublicKeyTag(tag), getPrivateKeyTag(tag)}) {
        const int status = store.remove(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tagBytes(halfTag));
        if (status != Platform::StatusSuccess && status != Platform::StatusItemNotFound) {
            throw CIPhoneCipherException(failure, status);
        }
    }
}

int Cipher::getBlockSize() {
    if (publicKey) {
        return publicKey->blockSize();
    }
    if (privateKey) {
        return privateKey->blockSize();
    }
    throw CCipherException("Cannot get asymmetric cipher block size: no keys defined");
}

int Cipher::getMaxDataSize(int padding) {
    const int blockSize = getBlockSize();
    return padding == PaddingPKCS1 ? blockSize - 11 : blockSize;
}

void Cipher::generateKeyPair(int bits) {
    auto newPublic = std::make_unique<CRsaKey>();
    auto newPrivate = std::make_unique<CRsaKey>();
    const int status = CRsaKey::generatePair(bits, *newPublic, *newPrivate);
    if (status != Platform::StatusSuccess) {
        throw CIPhoneCipherException("Unable to generate asymmetric key pair", status);
    }
    publicKey = std::move(newPublic);
    privateKey = std::move(newPrivate);
    setPersistent(false);
}

CDataBuffer* Cipher::getPublicKeyData() {
    if (!isPersistent()) {
        throw CCipherException("Getting non-persistent public key data is not supported");
    }
    return storedKeyData(publicKey.get(), &CRsaKey::exportPublicData, "Unable to obtain public key data");
}

CDataBuffer* Cipher::getPrivateKeyData() {
    if (!isPersistent()) {
        throw CCipherException("Getting non-persistent private key data is not supported");
    }
    return storedKeyData(privateKey.get(), &CRsaKey::exportData, "Unable to obtain private key data");
}

CDataBuffer* Cipher::encrypt(const CDataBuffer& data, int padding) {
    if (!publicKey) {
        throw CCipherException("Cannot perform public key encryption: public key is not set");
    }
    const std::size_t capacity = static_cast<std::size_t>(getBlockSize());
    CAutoPointer<uint8_t> block(new uint8_t[capacity](), true);
    std::size_t written = 0;
    const int status = publicKey->encrypt(platformPadding(padding), data.getData(), data.getSize(),
                                          block.get(), capacity, written);
    if (status != Platform::StatusSuccess) {
        throw CIPhoneCipherException("Unable to perform public key encryption", status);
    }
    return adoptBlock(block, written);
}

CDataBuffer* Cipher::decrypt(const CDataBuffer& data, int padding) {
    if (!privateKey) {
        throw CCipherException("Cannot perform private key decryption: private key is not set");
    }
    const std::size_t capacity = static_cast<std::size_t>(getMaxDataSize(padding));
    CAutoPointer<uint8_t> block(new uint8_t[capacity](), true);
    std::size_t written = 0;
    const int status = privateKey->decrypt(platformPadding(padding), data.getData(), data.getSize(),
                                           block.get(), capacity, written);
    if (status != Platform::StatusSuccess) {
        throw CIPhoneCipherException("Unable to perform private key decryption", status);
    }
    return adoptBlock(block, written);
}

CDataBuffer* Cipher::sign(const CDataBuffer& data, int padding) {
    CIPhoneHashFunction hashFunction(signatureHashType(padding));
    std::unique_ptr<CDataBuffer> digest(hashFunction.hash(data));
    const std::size_t capacity = static_cast<std::size_t>(getBlockSize());
    CAutoPointer<uint8_t> block(new uint8_t[capacity](), true);
    std::size_t written = 0;
    const int status = privateKey ? privateKey->sign(platformPadding(padding), digest->getData(),
                                                     digest->getSize(), block.get(), capacity, written)
                                  : int(Platform::StatusNoKey);
    if (status != Platform::StatusSuccess) {
        throw CIPhoneCipherException("Unable to sign data", status);
    }
    return adoptBlock(block, written);
}

bool Cipher::verify(const CDataBuffer& data, const CDataBuffer& signature, int padding) {
    CIPhoneHashFunction hashFunction(signatureHashType(padding));
    std::unique_ptr<CDataBuffer> digest(hashFunction.hash(data));
    if (!publicKey) {
        return false;
    }
    return publicKey->verify(platformPadding(padding), digest->getData(), digest->getSize(),
                             signature.getData(), signature.getSize()) == Platform::StatusSuccess;
}

void Cipher::storeKeys(const std::string& tag, int replaceExisting) {
    if (!privateKey && !publicKey) {
        return;
    }
    const Bytes publicTag = tagBytes(getPublicKeyTag(tag));
    const Bytes privateTag = tagBytes(getPrivateKeyTag(tag));
    CKeyStore store = userStore(privateKey ? "Unable to store private key" : "Unable to store public key");
    // Stores one half under its tag, first removing an older item when asked to replace it.
    auto storeHalf = [&](const CRsaKey& key, int (CRsaKey::*exportKey)(Bytes&) const, const Bytes& halfTag) {
        if (replaceExisting == 1) {
            store.remove(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, halfTag);
        }
        CKeyStore::CItem item;
        item.itemClass = CKeyStore::ItemClassKey;
        item.keyType = CKeyStore::KeyTypeRSA;
        item.tag = halfTag;
        int status = (key.*exportKey)(item.value);
        if (status == Platform::StatusSuccess) {
            status = store.add(item);
        }
        return status;
    };
    bool privateAdded = false;
    if (privateKey) {
        const int status = storeHalf(*privateKey, &CRsaKey::exportData, privateTag);
        if (status != Platform::StatusSuccess) {
            throw CIPhoneCipherException("Unable to store private key", status);
        }
        privateAdded = true;
    }
    if (publicKey) {
        const int status = storeHalf(*publicKey, &CRsaKey::exportPublicData, publicTag);
        if (status != Platform::StatusSuccess) {
            // A private half stored alone would be found by the next load as if it were a
            // pair, and never replaced; take it back out.
            if (privateAdded) {
                store.remove(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, privateTag);
            }
            throw CIPhoneCipherException("Unable to store public key", status);
        }
    }
    setKeyTag(tag);
    setPersistent(true);
}
