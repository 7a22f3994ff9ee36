#pragma once

#include "QXThreads/CCipherFactory.h"

// The cipher factory of this platform: RSA key pairs kept in the user's key store, AES,
// digests, random bytes and certificates over OpenSSL. It holds no state, so a local object
// serves; the key store is the user's folder (Platform::CKeyStore::userFolder), looked up at
// each key store operation.
class CIPhoneCipherFactory : public CCipherFactory {
public:
    class CIPhoneAsymmetricCipher;
    class CIPhoneSymmetricCipher;
    class CIPhoneHashFunction;
    class CIPhoneRandomGenerator;
    class CIPhoneCertificate;

    CIPhoneCipherFactory();
    ~CIPhoneCipherFactory() override;

    CAsymmetricCipher* createAsymmetricCipher(int keyType) override;
    CAsymmetricCipher* importAsymmetricCipher(int keyType, CDataBuffer* publicKeyData,
                                              CDataBuffer* privateKeyData) override;
    CAsymmetricCipher* loadAsymmetricCipher(int keyType, const std::string& tag) override;
    CCertificate* createCertificate(const CDataBuffer& data) override;
    CSymmetricCipher* createSymmetricCipher(int algorithm, int mode) override;
    CSymmetricCipher* createSymmetricCipher(int algorithm, int mode, CDataBuffer* iv,
                                            CDataBuffer* key) override;
    CHashFunction* createHashFunction(int hashType) override;
    CRandomGenerator* createRandomGenerator(int source) override;
};
