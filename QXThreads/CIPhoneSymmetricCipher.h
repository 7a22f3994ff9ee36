#pragma once

#include "QXThreads/CIPhoneCipherFactory.h"

#include "Platform/CAesCryptor.h"

#include <memory>

// AES in ECB (mode 1) or CBC (any other mode) with zero padding the cipher adds itself: every
// message grows by 1 to 16 zero bytes, and decryption hands them back. Each direction keeps
// one platform cryptor per key and resets it to the initialisation vector before every call,
// so each call starts a new chain.
class CIPhoneCipherFactory::CIPhoneSymmetricCipher : public CCipherFactory::CSymmetricCipher {
public:
    CIPhoneSymmetricCipher(int algorithm, int mode);
    CIPhoneSymmetricCipher(int algorithm, int mode, CDataBuffer* iv, CDataBuffer* key);
    ~CIPhoneSymmetricCipher() override;

    int getKeySize() override;
    int getBlockSize() override;
    int getIVSize() override;
    // A new key drops both cryptors; the next call makes new ones with it.
    void setKey(CDataBuffer* buffer) override;
    CDataBuffer* encrypt(const CDataBuffer& data) override;
    CDataBuffer* decrypt(const CDataBuffer& data) override;

private:
    void prepare(std::unique_ptr<Platform::CAesCryptor>& cryptor, Platform::CAesCryptor::EOperation operation,
                 const char* resetFailure, const char* createFailure);

    std::unique_ptr<Platform::CAesCryptor> encryptor;
    std::unique_ptr<Platform::CAesCryptor> decryptor;
};
