/*
 * Tests the cipher factory through its IPhone implementation. It covers key tag naming for
 * asymmetric keys, the defaults of a new asymmetric cipher, and how a symmetric cipher owns its
 * key and vector buffers. CCountedBuffer bumps a caller's counter when destroyed, so each test can
 * tell which buffers the cipher deleted and which it left alone.
 */
#include "QXThreads/CCipherFactory.h"

#include <gtest/gtest.h>

#include <memory>

#include "QXThreads/CIPhoneCipherFactory.h"

namespace {

using CAsymmetricCipher = CCipherFactory::CAsymmetricCipher;

TEST(CCipherFactoryTest, KeyTagsJoinTheTagAndTheWordWithExactlyOnePoint) {
    const struct {
        const char* tag;
        const char* publicTag;
        const char* privateTag;
    } cases[] = {
        {"", "publicKey", "privateKey"},
        {"Mottkm5.Mswvwk", "Mottkm5.Mswvwk.publicKey", "Mottkm5.Mswvwk.privateKey"},
        {"Mottkm5.Mswvwk.", "Mottkm5.Mswvwk.publicKey", "Mottkm5.Mswvwk.privateKey"},
        {".", ".publicKey", ".privateKey"},
        {"a..", "a..publicKey", "a..privateKey"},
    };
    // The word is joined with a point unless the tag already ends in one: "a" would give
    // "a.publicKey", a tag ending in one point is not doubled, "a.." keeps both points, and an
    // empty tag gives the bare word.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(CAsymmetricCipher::getPublicKeyTag(c.tag), c.publicTag);
        EXPECT_EQ(CAsymmetricCipher::getPrivateKeyTag(c.tag), c.privateTag);
    }
}

TEST(CCipherFactoryTest, ANewAsymmetricCipherHoldsItsKeyTypeAnEmptyTagAndIsNotPersistent) {
    CIPhoneCipherFactory factory;
    std::unique_ptr<CAsymmetricCipher> cipher(factory.createAsymmetricCipher(7));
    EXPECT_EQ(cipher->getKeyType(), 7);
    EXPECT_EQ(cipher->getKeyTag(), "");
    EXPECT_FALSE(cipher->isPersistent());
}

// A buffer that counts its own destruction.
class CCountedBuffer : public CDataBuffer {
public:
    // Built through the size constructor with 16 bytes.
    explicit CCountedBuffer(int& destroyed) : CDataBuffer(16), destroyed(destroyed) {}
    ~CCountedBuffer() override { ++destroyed; }

private:
    // A reference, so the counter must outlive the buffer; each test keeps it in the enclosing
    // scope.
    int& destroyed;
};

TEST(CCipherFactoryTest, ASymmetricCipherKeepsTheThirdArgumentAsVectorAndOwnsExactlyItsBuffers) {
    int ivDestroyed = 0;
    int keyDestroyed = 0;
    int otherDestroyed = 0;
    auto* iv = new CCountedBuffer(ivDestroyed);
    auto* key = new CCountedBuffer(keyDestroyed);
    // other lives on the stack and is only passed to encrypt, so the cipher must never delete it.
    CCountedBuffer other(otherDestroyed);
    {
        CIPhoneCipherFactory factory;
        std::unique_ptr<CCipherFactory::CSymmetricCipher> cipher(
            factory.createSymmetricCipher(CCipherFactory::AlgorithmAES128, CCipherFactory::ModeCBC, iv, key));
        EXPECT_EQ(cipher->getIV(), iv);
        EXPECT_EQ(cipher->getKey(), key);
        // The encrypted result belongs to the caller; freeing it must not touch the three counted
        // buffers.
        std::unique_ptr<CDataBuffer> encrypted(cipher->encrypt(other));
        EXPECT_EQ(ivDestroyed + keyDestroyed + otherDestroyed, 0);
    }
    // Destroying the cipher deletes the iv and key it was given exactly once each.
    EXPECT_EQ(ivDestroyed, 1);
    EXPECT_EQ(keyDestroyed, 1);
    EXPECT_EQ(otherDestroyed, 0);
}

TEST(CCipherFactoryTest, ReplacingAKeyOrVectorDeletesTheOldBufferAndNullEmptiesTheField) {
    int firstKeyDestroyed = 0;
    int firstIVDestroyed = 0;
    int secondKeyDestroyed = 0;
    CIPhoneCipherFactory factory;
    std::unique_ptr<CCipherFactory::CSymmetricCipher> cipher(
        factory.createSymmetricCipher(CCipherFactory::AlgorithmAES128, CCipherFactory::ModeECB));
    EXPECT_EQ(cipher->getKey(), nullptr);
    EXPECT_EQ(cipher->getIV(), nullptr);

    cipher->setKey(new CCountedBuffer(firstKeyDestroyed));
    cipher->setIV(new CCountedBuffer(firstIVDestroyed));
    auto* secondKey = new CCountedBuffer(secondKeyDestroyed);
    cipher->setKey(secondKey);
    EXPECT_EQ(firstKeyDestroyed, 1);
    EXPECT_EQ(cipher->getKey(), secondKey);
    // Handing back the buffer already held keeps it.
    cipher->setKey(secondKey);
    EXPECT_EQ(secondKeyDestroyed, 0);

    // Setting null deletes the held buffer and leaves the field empty.
    cipher->setKey(nullptr);
    cipher->setIV(nullptr);
    EXPECT_EQ(secondKeyDestroyed, 1);
    EXPECT_EQ(firstIVDestroyed, 1);
    EXPECT_EQ(cipher->getKey(), nullptr);
    EXPECT_EQ(cipher->getIV(), nullptr);
}

} // namespace
