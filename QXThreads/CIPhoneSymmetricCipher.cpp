/*
 * Encrypts and decrypts whole messages with AES, using one platform cryptor per direction. Both
 * calls run prepare first: it resets an existing cryptor to the IV, or creates one with the
 * current key, mode and IV, for AES-128 only. encrypt passes the data and then the zero padding
 * through update before finish. decrypt runs one update and one finish over the whole input, into
 * a buffer whose size the engine chooses.
 */
#include "QXThreads/CIPhoneSymmetricCipher.h"

#include "QXThreads/CAutoPointer.h"
#include "QXThreads/CCipherException.h"
#include "QXThreads/CMacOSCipherException.h"
#include "QXThreads/CNotSupportedException.h"

using Platform::CAesCryptor;

namespace {

// The source of every padding byte.
const uint8_t zeroBlock[16] = {};

// With bytesOf and sizeOf, an absent key or IV goes to the engine as a null pointer and length 0
// instead of being dereferenced.
const uint8_t* bytesOf(const CDataBuffer* buffer) {
    return buffer == nullptr ? nullptr : buffer->getData();
}

std::size_t sizeOf(const CDataBuffer* buffer) {
    return buffer == nullptr ? 0 : buffer->getSize();
}

} // namespace

using Cipher = CIPhoneCipherFactory::CIPhoneSymmetricCipher;

Cipher::CIPhoneSymmetricCipher(int algorithm, int mode) : CSymmetricCipher(algorithm, mode) {}

Cipher::CIPhoneSymmetricCipher(int algorithm, int mode, CDataBuffer* iv, CDataBuffer* key)
    : CSymmetricCipher(algorithm, mode, iv, key) {}

Cipher::~CIPhoneSymmetricCipher() {
    encryptor.reset();
    decryptor.reset();
}

// Reports sizes for all three AES variants, but prepare only creates AES-128 cryptors, so a 192 or
// 256 cipher throws on its first encrypt or decrypt.
int Cipher::getKeySize() {
    switch (getAlgorithm()) {
    case AlgorithmAES128:
        return 16;
    case AlgorithmAES192:
        return 24;
    case AlgorithmAES256:
        return 32;
    default:
        return 0;
    }
}

// encrypt divides by this only after prepare has thrown for anything but AES-128, so the zero
// never reaches that division.
int Cipher::getBlockSize() {
    switch (getAlgorithm()) {
    case AlgorithmAES128:
    case AlgorithmAES192:
    case AlgorithmAES256:
        return 16;
    default:
        return 0;
    }
}

// One block of IV, which is what CBC chaining needs.
int Cipher::getIVSize() {
    return getBlockSize();
}

void Cipher::setKey(CDataBuffer* buffer) {
    encryptor.reset();
    decryptor.reset();
    CSymmetricCipher::setKey(buffer);
}

void Cipher::prepare(std::unique_ptr<CAesCryptor>& cryptor, CAesCryptor::EOperation operation,
                     const char* resetFailure, const char* createFailure) {
    // An existing cryptor already holds the key; restoring the IV restarts the chain, so each call
    // is independent of the last.
    if (cryptor) {
        const int status = cryptor->reset(bytesOf(getIV()), sizeOf(getIV()));
        if (status != CAesCryptor::StatusSuccess) {
            throw CMacOSCipherException(resetFailure, status);
        }
        return;
    }
    // Checked only on creation, since an existing cryptor has already passed it.
    if (getAlgorithm() != AlgorithmAES128) {
        throw QX_Common::CNotSupportedException("Symmetric algorithm not supported", "algorithm");
    }
    auto created = std::make_unique<CAesCryptor>();
    // The key's own size goes to the engine, which judges it.
    const int status =
        created->create(operation, getMode() == ModeECB ? CAesCryptor::ModeECB : CAesCryptor::ModeCBC,
                        bytesOf(getKey()), sizeOf(getKey()), bytesOf(getIV()), sizeOf(getIV()));
    if (status != CAesCryptor::StatusSuccess) {
        throw CMacOSCipherException(createFailure, status);
    }
    // Stored only after create succeeds, so a failed creation leaves the slot empty and the next
    // call tries again.
    cryptor = std::move(created);
}

CDataBuffer* Cipher::encrypt(const CDataBuffer& data) {
    prepare(encryptor, CAesCryptor::OperationEncrypt, "Unable to reset symmetric encryptor state",
            "Unable to create new encryptor");
    const std::size_t blockSize = static_cast<std::size_t>(getBlockSize());
    // Never zero: data that fills whole blocks still gets one block of padding.
    const std::size_t pad = blockSize - data.getSize() % blockSize;
    // The engine's size for the padded input, with the final call included.
    const std::size_t length = encryptor->outputLength(data.getSize() + pad, true);
    CDataBuffer::checkSize(static_cast<uint32_t>(length));
    CAutoPointer<CDataBuffer> result(new CDataBuffer(static_cast<uint32_t>(length)), false);
    uint8_t* out = result.get()->getData();
    std::size_t done = 0;
    std::size_t written = 0;
    int status = encryptor->update(data.getData(), data.getSize(), out, length, written);
    done += written;
    if (status == CAesCryptor::StatusSuccess) {
        // pad is at most 16, so it never reads past zeroBlock. It runs only if the data update
        // succeeded, and a failure in either update reaches the single throw below.
        status = encryptor->update(zeroBlock, pad, out + done, length - done, written);
        done += written;
    }
    if (status != CAesCryptor::StatusSuccess) {
        throw CMacOSCipherException("Unable to update symmetric encryption", status);
    }
    // finish writes into whatever room remains after both updates.
    status = encryptor->finish(out + done, length - done, written);
    if (status != CAesCryptor::StatusSuccess) {
        throw CMacOSCipherException("Unable to finalize symmetric encryption", status);
    }
    result.release();
    return result.get();
}

CDataBuffer* Cipher::decrypt(const CDataBuffer& data) {
    prepare(decryptor, CAesCryptor::OperationDecrypt, "Unable to reset symmetric decryptor state",
            "Unable to create new decryptor");
    const std::size_t length = decryptor->outputLength(data.getSize(), true);
    // Refused before any buffer is made.
    if (length == 0) {
        throw CCipherException("Unable to decrypt cipher data: Invalid length");
    }
    CAutoPointer<CDataBuffer> result(new CDataBuffer(static_cast<uint32_t>(length)), false);
    uint8_t* out = result.get()->getData();
    std::size_t written = 0;
    int status = decryptor->update(data.getData(), data.getSize(), out, length, written);
    if (status != CAesCryptor::StatusSuccess) {
        throw CMacOSCipherException("Unable to update symmetric decryption", status);
    }
    std::size_t finished = 0;
    // finish writes after update's output, into the room that remains.
    status = decryptor->finish(out + written, length - written, finished);
    if (status != CAesCryptor::StatusSuccess) {
        throw CMacOSCipherException("Unable to finalize symmetric decryption", status);
    }
    result.release();
    return result.get();
}
