/*
 * Tests the AES-128 symmetric cipher made by CIPhoneCipherFactory: key, block and vector sizes per
 * algorithm code, zero padding, ECB and CBC against the published vectors, replacing key and
 * vector, and the texts of refused calls. Tests pass plain bytes through encryptBytes and
 * decryptBytes, which wrap them in fresh heap buffers. Every encryption appends one to sixteen
 * zero bytes, and decryption hands them back without removing them. Expected plaintexts are
 * therefore padded with zeros to the ciphertext length.
 */
#include "QXThreads/CIPhoneSymmetricCipher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QXThreads/CNotSupportedException.h"
#include "tests/Platform/HexBytes.h"
#include "tests/QXThreads/BufferBytes.h"
#include "tests/QXThreads/ExceptionTexts.h"

namespace {

using TestSupport::bytesOf;
using TestSupport::failureOf;
using TestSupport::fromHex;

using Bytes = std::vector<uint8_t>;
using Cipher = std::unique_ptr<CCipherFactory::CSymmetricCipher>;
using Buffer = std::unique_ptr<CDataBuffer>;

// Allocates a heap copy of bytes; callers here either wrap it in a Buffer or pass it to the
// factory or a setter.
CDataBuffer* newBuffer(const Bytes& bytes) {
    auto* buffer = new CDataBuffer();
    buffer->copyData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

Bytes encryptBytes(CCipherFactory::CSymmetricCipher& cipher, const Bytes& plain) {
    Buffer in(newBuffer(plain));
    return bytesOf(*Buffer(cipher.encrypt(*in)));
}

Bytes decryptBytes(CCipherFactory::CSymmetricCipher& cipher, const Bytes& encrypted) {
    Buffer in(newBuffer(encrypted));
    return bytesOf(*Buffer(cipher.decrypt(*in)));
}

// NIST SP 800-38A, appendix F.
const Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
const Bytes plaintext = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
// The published ciphertexts cover only the two plaintext blocks, not the padding block this cipher
// appends.
const Bytes ecbCipherText = fromHex("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf");
const Bytes cbcCipherText = fromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");

class CIPhoneSymmetricCipherTest : public ::testing::Test {
protected:
    // Each call makes a new cipher with fresh copies of key and vector.
    Cipher aes(int mode) {
        return Cipher(factory.createSymmetricCipher(CCipherFactory::AlgorithmAES128, mode, newBuffer(iv),
                                                    newBuffer(key)));
    }

    CIPhoneCipherFactory factory;
};

TEST_F(CIPhoneSymmetricCipherTest, SizesFollowTheAlgorithmAndOnlyAes128IsUsable) {
    const struct {
        int algorithm;
        int keySize;
        int blockSize;
        bool usable;
    } cases[] = {
        {1, 16, 16, true}, {2, 24, 16, false}, {3, 32, 16, false}, {0, 0, 0, false}, {4, 0, 0, false}};
    // Code 1 is usable with 16-byte keys and blocks; codes 2 and 3 report 24- and 32-byte keys but
    // refuse use; codes 0 and 4 report zeros. The vector size always equals the block size, and
    // the 32-byte key rules out key length as the cause of a refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        Cipher cipher(factory.createSymmetricCipher(c.algorithm, CCipherFactory::ModeCBC, newBuffer(iv),
                                                    newBuffer(Bytes(32, 1))));
        EXPECT_EQ(cipher->getKeySize(), c.keySize);
        EXPECT_EQ(cipher->getBlockSize(), c.blockSize);
        EXPECT_EQ(cipher->getIVSize(), c.blockSize);
        if (c.usable) {
            continue;
        }
        // Both directions are refused, with "algorithm" as the argument.
        for (bool encrypting : {true, false}) {
            try {
                CDataBuffer data(16);
                Buffer(encrypting ? cipher->encrypt(data) : cipher->decrypt(data));
                ADD_FAILURE() << "not refused";
            } catch (const QX_Common::CNotSupportedException& e) {
                EXPECT_EQ(e.getArgument(), "algorithm");
                EXPECT_EQ(e.getMessage(), "Exception: algorithm: Symmetric algorithm not supported");
            }
        }
    }
}

TEST_F(CIPhoneSymmetricCipherTest, EveryMessageGrowsByOneToSixteenZeroBytesOfPadding) {
    Cipher cipher = aes(CCipherFactory::ModeCBC);
    const struct {
        std::size_t size;
        std::size_t encrypted;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {32, 48}};
    // 0 → 16 and 15 → 16, while 16 → 32 because a full block of padding is added; 32 → 48
    // likewise.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes plain(c.size, 0xa5);
        const Bytes encrypted = encryptBytes(*cipher, plain);
        ASSERT_EQ(encrypted.size(), c.encrypted);
        Bytes expected = plain;
        // Decryption keeps the zero padding, so the expected value is the plain bytes padded with
        // zeros.
        expected.resize(c.encrypted, 0);
        EXPECT_EQ(decryptBytes(*cipher, encrypted), expected);
    }
}

TEST_F(CIPhoneSymmetricCipherTest, BothModesMatchThePublishedVectorsAndStartANewChainOnEveryCall) {
    for (const auto& [mode, published] : {std::pair{CCipherFactory::ModeECB, ecbCipherText},
                                          std::pair{CCipherFactory::ModeCBC, cbcCipherText}}) {
        SCOPED_TRACE(mode);
        Cipher cipher = aes(mode);
        const Bytes encrypted = encryptBytes(*cipher, plaintext);
        // 32 plaintext bytes plus a full padding block give 48.
        ASSERT_EQ(encrypted.size(), 48u);
        EXPECT_EQ(Bytes(encrypted.begin(), encrypted.begin() + 32), published);
        // A second call gives the same bytes, so each call starts again from the vector instead of
        // continuing the chain.
        EXPECT_EQ(encryptBytes(*cipher, plaintext), encrypted);
    }
    // Any mode other than ECB chains.
    Cipher other = aes(7);
    const Bytes chained = encryptBytes(*other, plaintext);
    EXPECT_EQ(Bytes(chained.begin(), chained.begin() + 32), cbcCipherText);
}

TEST_F(CIPhoneSymmetricCipherTest, ANewKeyOrVectorTakesEffectOnTheNextCall) {
    Cipher cipher = aes(CCipherFactory::ModeCBC);
    const Bytes before = encryptBytes(*cipher, plaintext);

    // A zero vector in place of the published one.
    cipher->setIV(newBuffer(Bytes(16, 0)));
    const Bytes otherVector = encryptBytes(*cipher, plaintext);
    EXPECT_NE(otherVector, before);
    // Decryption under the zero vector still gives the 48 padded bytes.
    EXPECT_EQ(decryptBytes(*cipher, otherVector).size(), 48u);

    cipher->setIV(newBuffer(iv));
    // Restoring the vector reproduces the first output, so nothing carries over from earlier
    // calls.
    EXPECT_EQ(encryptBytes(*cipher, plaintext), before);
    cipher->setKey(newBuffer(Bytes(16, 0x11)));
    const Bytes otherKey = encryptBytes(*cipher, plaintext);
    EXPECT_NE(otherKey, before);
    Bytes expected = plaintext;
    expected.resize(48, 0);
    // Under the new key, the cipher decrypts its own output back to the padded plaintext.
    EXPECT_EQ(decryptBytes(*cipher, otherKey), expected);
}

TEST_F(CIPhoneSymmetricCipherTest, RefusalsCarryTheirTexts) {
    Cipher cipher = aes(CCipherFactory::ModeCBC);
    Cipher withoutKey(
        factory.createSymmetricCipher(CCipherFactory::AlgorithmAES128, CCipherFactory::ModeCBC));
    Cipher withoutVector(factory.createSymmetricCipher(CCipherFactory::AlgorithmAES128,
                                                       CCipherFactory::ModeCBC, nullptr, newBuffer(key)));
    Cipher oddKey(factory.createSymmetricCipher(CCipherFactory::AlgorithmAES128, CCipherFactory::ModeCBC,
                                                newBuffer(iv), newBuffer(Bytes(20, 1))));
    const struct {
        const char* what;
        std::function<void()> call;
        const char* failure;
    } cases[] = {
        {"empty cipher text", [&] { decryptBytes(*cipher, Bytes()); },
         "Exception: Unable to decrypt cipher data: Invalid length"},
        {"cipher text shorter than a block", [&] { decryptBytes(*cipher, Bytes(15, 1)); },
         "Exception: Unable to decrypt cipher data: Invalid length"},
        {"cipher text not in whole blocks", [&] { decryptBytes(*cipher, Bytes(20, 1)); },
         "Unable to finalize symmetric decryption: Input size was not aligned properly"},
        {"no key", [&] { encryptBytes(*withoutKey, plaintext); },
         "Unable to create new encryptor: Illegal parameter value"},
        {"no vector in CBC", [&] { decryptBytes(*withoutVector, Bytes(16, 1)); },
         "Unable to create new decryptor: Illegal parameter value"},
        {"key of 20 bytes", [&] { encryptBytes(*oddKey, plaintext); },
         "Unable to create new encryptor: Illegal parameter value"},
    };
    // Empty and 15-byte inputs fail the cipher's own length check; 20 bytes passes it and fails at
    // finalization. A missing key and a 20-byte key are refused when the encryptor is created.
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.call), c.failure) << c.what;
    }
    // The cipher goes on working after a failed call.
    EXPECT_EQ(decryptBytes(*cipher, encryptBytes(*cipher, Bytes(3, 9))).size(), 16u);
    // A vector that goes missing is refused at the next reset.
    cipher->setIV(nullptr);
    // After successful calls, a missing vector fails while the existing encryptor is reset rather
    // than created.
    EXPECT_EQ(failureOf([&] { encryptBytes(*cipher, plaintext); }),
              "Unable to reset symmetric encryptor state: Illegal parameter value");
}

TEST_F(CIPhoneSymmetricCipherTest, EcbNeedsNoVectorAndEncryptsEachBlockAlone) {
    // ECB accepts a null vector.
    Cipher cipher(factory.createSymmetricCipher(CCipherFactory::AlgorithmAES128, CCipherFactory::ModeECB,
                                                nullptr, newBuffer(key)));
    Bytes twice = Bytes(plaintext.begin(), plaintext.begin() + 16);
    twice.insert(twice.end(), plaintext.begin(), plaintext.begin() + 16);
    // Two equal plaintext blocks give two equal cipher blocks, the first matching the published
    // ECB block.
    const Bytes encrypted = encryptBytes(*cipher, twice);
    EXPECT_EQ(Bytes(encrypted.begin(), encrypted.begin() + 16),
              Bytes(ecbCipherText.begin(), ecbCipherText.begin() + 16));
    EXPECT_EQ(Bytes(encrypted.begin() + 16, encrypted.begin() + 32),
              Bytes(encrypted.begin(), encrypted.begin() + 16));
}

} // namespace
