#include "QXThreads/CClientKeySetUp.h"

#include "QXThreads/CIPhoneAsymmetricCipher.h"
#include "QXThreads/CIPhoneCipherFactory.h"

#include <memory>

bool CClientKeySetUp::run(const std::function<void()>& beforeGenerating,
                          const std::function<void()>& afterGenerating) {
    CIPhoneCipherFactory factory;
    std::unique_ptr<CCipherFactory::CAsymmetricCipher> cipher(factory.loadAsymmetricCipher(keyType, keyTag));
    if (cipher) {
        return false;
    }
    if (beforeGenerating) {
        beforeGenerating();
    }
    cipher.reset(factory.createAsymmetricCipher(keyType));
    cipher->generateKeyPair(keyBits);
    if (afterGenerating) {
        afterGenerating();
    }
    cipher->storeKeys(keyTag, 1);
    return true;
}

void CClientKeySetUp::discardKeys() {
    CIPhoneCipherFactory::CIPhoneAsymmetricCipher::remove(keyTag);
}
