#include "QXThreads/CIPhoneCipherFactory.h"

#include "QXThreads/CIPhoneAsymmetricCipher.h"
#include "QXThreads/CIPhoneCertificate.h"
#include "QXThreads/CIPhoneHashFunction.h"
#include "QXThreads/CIPhoneRandomGenerator.h"
#include "QXThreads/CIPhoneSymmetricCipher.h"

CIPhoneCipherFactory::CIPhoneCipherFactory() = default;

CIPhoneCipherFactory::~CIPhoneCipherFactory() = default;

CCipherFactory::CAsymmetricCipher* CIPhoneCipherFactory::createAsymmetricCipher(int keyType) {
    return new CIPhoneAsymmetricCipher(keyType);
}

CCipherFactory::CAsymmetricCipher* CIPhoneCipherFactory::importAsymmetricCipher(int keyType,
                                                                                CDataBuffer* publicKeyData,
                                                                                CDataBuffer* privateKeyData) {
    return new CIPhoneAsymmetricCipher(keyType, publicKeyData, privateKeyData);
}

CCipherFactory::CAsymmetricCipher* CIPhoneCipherFactory::loadAsymmetricCipher(int keyType,
                                                                              const std::string& tag) {
    return CIPhoneAsymmetricCipher::load(keyType, tag);
}

CCipherFactory::CCertificate* CIPhoneCipherFactory::createCertificate(const CDataBuffer& data) {
    return new CIPhoneCertificate(data);
}

CCipherFactory::CSymmetricCipher* CIPhoneCipherFactory::createSymmetricCipher(int algorithm, int mode) {
    return new CIPhoneSymmetricCipher(algorithm, mode);
}

CCipherFactory::CSymmetricCipher*
CIPhoneCipherFactory::createSymmetricCipher(int algorithm, int mode, CDataBuffer* iv, CDataBuffer* key) {
    return new CIPhoneSymmetricCipher(algorithm, mode, iv, key);
}

CCipherFactory::CHashFunction* CIPhoneCipherFactory::createHashFunction(int hashType) {
    return new CIPhoneHashFunction(hashType);
}

CCipherFactory::CRandomGenerator* CIPhoneCipherFactory::createRandomGenerator(int source) {
    return new CIPhoneRandomGenerator(source);
}
