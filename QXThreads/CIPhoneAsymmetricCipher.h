#pragma once

#include "QXThreads/CIPhoneCipherFactory.h"

#include "Platform/CRsaKey.h"

#include <memory>

// An RSA key pair (or one half) of this platform. A pair is kept in the user's key store as
// two key items whose application tags are the texts of getPublicKeyTag and getPrivateKeyTag
// followed by one NUL byte. Deleting the cipher forgets the keys in memory only; stored
// items stay.
class CIPhoneCipherFactory::CIPhoneAsymmetricCipher : public CCipherFactory::CAsymmetricCipher {
public:
    explicit CIPhoneAsymmetricCipher(int keyType);
    // Imports the keys the data names (either may be null): the public data is the bytes of a
    // public key held in the key store, the private data a persistent reference to a stored
    // private key item. Takes both buffers, also when the import fails.
    CIPhoneAsymmetricCipher(int keyType, CDataBuffer* publicKeyData, CDataBuffer* privateKeyData);
    // Takes over the keys (either may be null).
    CIPhoneAsymmetricCipher(int keyType, std::unique_ptr<Platform::CRsaKey> publicKey,
                            std::unique_ptr<Platform::CRsaKey> privateKey);
    ~CIPhoneAsymmetricCipher() override;

    int getBlockSize() override;
    int getMaxDataSize(int padding) override;
    void generateKeyPair(int bits) override;
    CDataBuffer* getPublicKeyData() override;
    CDataBuffer* getPrivateKeyData() override;
    CDataBuffer* encrypt(const CDataBuffer& data, int padding) override;
    CDataBuffer* decrypt(const CDataBuffer& data, int padding) override;
    CDataBuffer* sign(const CDataBuffer& data, int padding) override;
    bool verify(const CDataBuffer& data, const CDataBuffer& signature, int padding) override;
    void storeKeys(const std::string& tag, int replaceExisting) override;

    // The key store bytes of a tag text: the text and its terminating NUL.
    static Platform::Bytes tagBytes(const std::string& tagText);
    // The pair stored under tag, or null when neither half is stored.
    static CIPhoneAsymmetricCipher* load(int keyType, const std::string& tag);
    // Removes both halves stored under tag, damaged items included; halves not stored are no
    // failure. Throws CIPhoneCipherException when the key store refuses.
    static void remove(const std::string& tag);

private:
    std::unique_ptr<Platform::CRsaKey> privateKey;
    std::unique_ptr<Platform::CRsaKey> publicKey;
};
