/*
 * Exercises the RSA cipher made by CIPhoneCipherFactory against a key store kept in a fresh
 * temporary folder. It covers key generation and the sizes it yields, encryption and signing for
 * each padding code, storing and loading pairs under a tag, and importing keys found in the store.
 * Each test builds ciphers through the fixture's factory, and the persistence tests read the same
 * folder back through their own CKeyStore to check item names and file permissions. Failures are
 * compared by their exact texts through failureOf, which yields an empty text when the call does
 * not throw.
 */
#include "QXThreads/CIPhoneAsymmetricCipher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

#include "Platform/CKeyStore.h"
#include "Platform/SecurityStatus.h"
#include "QXThreads/CCipherException.h"
#include "QXThreads/CIPhoneCipherException.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/QXThreads/BufferBytes.h"
#include "tests/QXThreads/ExceptionTexts.h"

namespace {

using TestSupport::bufferOf;
using TestSupport::bytesOf;
using TestSupport::failureOf;

using Platform::CKeyStore;
using Bytes = std::vector<uint8_t>;
using Cipher = std::unique_ptr<CCipherFactory::CAsymmetricCipher>;
using Buffer = std::unique_ptr<CDataBuffer>;
namespace fs = std::filesystem;

// Shared tag for every stored pair; tests append ".publicKey" or ".privateKey" to it to reach the
// item of each half.
const std::string tag = "Mottkm5.Mswvwk";

// One raw RSA block: below any 512-bit modulus because its first byte is zero.
Bytes rawBlock() {
    Bytes block(64);
    // Every byte after the first holds i * 7 cut to eight bits, so byte 40 holds 280 - 256 = 24;
    // the varied content makes a wrong round trip show up.
    for (std::size_t i = 1; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 7);
    }
    return block;
}

class CIPhoneAsymmetricCipherTest : public ::testing::Test {
protected:
    // The 512-bit default gives the 64-byte blocks that the expectations throughout this file rely
    // on.
    Cipher generated(int bits = 512) {
        Cipher cipher(factory.createAsymmetricCipher(CCipherFactory::KeyTypeRSA));
        cipher->generateKeyPair(bits);
        return cipher;
    }

    // A new CKeyStore on home for each call, looking at the same folder the factory writes to.
    CKeyStore store() const { return CKeyStore(home); }

    // Path of the file holding the key item for tagText, with the tag turned into bytes by
    // tagBytes; tests use it to delete, block or inspect single items directly.
    std::string itemPath(const std::string& tagText) const {
        return store().itemPath(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA,
                                CIPhoneCipherFactory::CIPhoneAsymmetricCipher::tagBytes(tagText));
    }

    TestSupport::CTemporaryFolder temporary;
    // A subfolder that is not created here, so its absence shows that nothing was stored.
    std::string home = temporary.path() + "/zelk";
    // Members initialize in declaration order, so ZELK_HOME already names the test folder when the
    // factory below is built.
    TestSupport::CEnvironmentGuard zelkHome{"ZELK_HOME", home};
    CIPhoneCipherFactory factory;
};

TEST_F(CIPhoneAsymmetricCipherTest, AGeneratedPairHasTheSizesOfItsModulusAndIsNotYetPersistent) {
    Cipher cipher(factory.createAsymmetricCipher(CCipherFactory::KeyTypeRSA));
    cipher->setKeyTag("kept");
    cipher->generateKeyPair(512);
    // A 512-bit modulus is 512 / 8 = 64 bytes.
    EXPECT_EQ(cipher->getBlockSize(), 64);
    const struct {
        int padding;
        int maxDataSize;
    } cases[] = {{0, 64}, {1, 53}, {2, 64}, {3, 64}, {4, 64}, {9, 64}};
    // PKCS #1 (code 1) reserves 11 bytes of padding, so 64 - 11 = 53; every other code, including
    // the out-of-range 9, allows the full block.
    for (const auto& c : cases) {
        EXPECT_EQ(cipher->getMaxDataSize(c.padding), c.maxDataSize) << c.padding;
    }
    // The tag set before generation survives it, but the pair is not persistent until storeKeys
    // runs.
    EXPECT_FALSE(cipher->isPersistent());
    EXPECT_EQ(cipher->getKeyTag(), "kept");
    // Key data is only readable from stored items, so a freshly generated pair refuses both
    // halves.
    EXPECT_EQ(failureOf([&] { Buffer(cipher->getPublicKeyData()); }),
              "Exception: Getting non-persistent public key data is not supported");
    EXPECT_EQ(failureOf([&] { Buffer(cipher->getPrivateKeyData()); }),
              "Exception: Getting non-persistent private key data is not supported");
    // Generation keeps nothing in the store by itself.
    EXPECT_FALSE(fs::exists(home));
    // A 256-bit request is refused; only the presence of a failure text is checked.
    EXPECT_NE(failureOf([&] { generated(256); }), "");
}

TEST_F(CIPhoneAsymmetricCipherTest, EncryptionRoundTripsWithEachPadding) {
    Cipher cipher = generated();
    // Both texts come from the crypto layer, without the "Exception: " prefix that the cipher's
    // own checks carry.
    const std::string unsupported = "Unable to perform public key encryption: One or more parameters passed "
                                    "to the function were not valid";
    const std::string refused = "Unable to perform public key encryption: The cryptographic operation failed";
    const struct {
        const char* what;
        int padding;
        Bytes plain;
        std::string failure;
    } cases[] = {
        {"PKCS #1", 1, Bytes{'a', 't', 't', 'a', 'c', 'k'}, ""},
        {"PKCS #1, largest message", 1, Bytes(53, 0x5a), ""},
        {"PKCS #1, one byte too many", 1, Bytes(54, 0x5a), refused},
        {"none: one raw block", 0, rawBlock(), ""},
        {"out of range means none", 9, rawBlock(), ""},
        {"none: less than a block", 0, Bytes(14, 1), refused},
        {"PKCS #1 with MD2", 2, Bytes(8, 1), unsupported},
        {"PKCS #1 with MD5", 3, Bytes(8, 1), unsupported},
        {"PKCS #1 with SHA-1", 4, Bytes(8, 1), unsupported},
    };
    // With PKCS #1, 53 bytes is the limit and 54 is refused; without padding exactly one block is
    // needed, so 14 bytes fail; codes 2 to 4 are refused even though getMaxDataSize reports 64 for
    // them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer encrypted;
        EXPECT_EQ(failureOf([&] { encrypted.reset(cipher->encrypt(bufferOf(c.plain), c.padding)); }),
                  c.failure);
        // A refused case leaves encrypted empty, so the round trip is skipped.
        if (!c.failure.empty()) {
            continue;
        }
        // Every ciphertext fills one 64-byte block, whatever the plain length.
        ASSERT_EQ(encrypted->getSize(), 64u);
        // With no padding, the whole 64-byte block, leading zero included, comes back unchanged.
        Buffer decrypted(cipher->decrypt(*encrypted, c.padding));
        EXPECT_EQ(bytesOf(*decrypted), c.plain);
    }
    // PKCS #1 padding is random; no padding is not.
    Buffer first(cipher->encrypt(bufferOf(std::string("same")), 1));
    Buffer second(cipher->encrypt(bufferOf(std::string("same")), 1));
    EXPECT_NE(bytesOf(*first), bytesOf(*second));
    // Sixty-four 0xff bytes exceed any 512-bit modulus, so private decryption of them fails.
    EXPECT_EQ(failureOf([&] { Buffer(cipher->decrypt(bufferOf(Bytes(64, 0xff)), 1)); }),
              "Unable to perform private key decryption: The cryptographic operation failed");
}

TEST_F(CIPhoneAsymmetricCipherTest, SignaturesRoundTripWithTheDigestPaddingsAndRawBlocks) {
    Cipher cipher = generated();
    const std::string invalid = "Exception: Invalid hash type for signature";
    const struct {
        const char* what;
        int padding;
        Bytes message;
        std::string failure;
    } cases[] = {
        {"raw block", 0, rawBlock(), ""},
        {"MD5 digest", 3, Bytes{'h', 'e', 'l', 'l', 'o'}, ""},
        {"SHA-1 digest", 4, Bytes{'h', 'e', 'l', 'l', 'o'}, ""},
        {"PKCS #1 without digest", 1, Bytes{'h', 'i'}, invalid},
        {"PKCS #1 with MD2", 2, Bytes{'h', 'i'}, invalid},
    };
    // The raw block is signed whole with code 0, while codes 3 and 4 hash the message first; codes
    // 1 and 2 are refused with the same text by both sign and verify.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer signature;
        EXPECT_EQ(failureOf([&] { signature.reset(cipher->sign(bufferOf(c.message), c.padding)); }),
                  c.failure);
        if (!c.failure.empty()) {
            // For a refused code, verify throws instead of returning false.
            EXPECT_EQ(failureOf([&] { cipher->verify(bufferOf(c.message), bufferOf(Bytes(64)), c.padding); }),
                      c.failure);
            continue;
        }
        ASSERT_EQ(signature->getSize(), 64u);
        EXPECT_TRUE(cipher->verify(bufferOf(c.message), *signature, c.padding));
        Bytes otherMessage = c.message;
        // Flips the lowest bit of the last byte; for the raw block that turns 185 (63 * 7 - 256)
        // into 184.
        otherMessage.back() ^= 1;
        EXPECT_FALSE(cipher->verify(bufferOf(otherMessage), *signature, c.padding));
        Bytes damaged = bytesOf(*signature);
        // Flips bit 6 of byte 10 of the signature.
        damaged[10] ^= 0x40;
        EXPECT_FALSE(cipher->verify(bufferOf(c.message), bufferOf(damaged), c.padding));
    }
    Buffer md5Signature(cipher->sign(bufferOf(std::string("hello")), 3));
    // An MD5 signature does not verify as SHA-1, so the digest type is part of what verify checks.
    EXPECT_FALSE(cipher->verify(bufferOf(std::string("hello")), *md5Signature, 4));
}

TEST_F(CIPhoneAsymmetricCipherTest, DigestSignaturesAreStandardPkcs1Signatures) {
    Cipher cipher = generated();
    // Storing is needed first, because getPublicKeyData refuses keys that are not persistent.
    cipher->storeKeys(tag, 1);
    Buffer publicData(cipher->getPublicKeyData());
    const unsigned char* cursor = publicData->getData();
    // d2i_PublicKey with EVP_PKEY_RSA parses a PKCS #1 RSAPublicKey in DER, so success shows the
    // exported public data has that layout.
    EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, publicData->getSize());
    ASSERT_NE(key, nullptr);
    const std::string message = "The quick brown fox";
    for (const auto& [padding, digest] : {std::pair{3, EVP_md5()}, std::pair{4, EVP_sha1()}}) {
        Buffer signature(cipher->sign(bufferOf(message), padding));
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // With no explicit padding, OpenSSL verifies RSA with PKCS #1 v1.5 over a DigestInfo, so
        // acceptance means the cipher's signatures are standard ones.
        ASSERT_EQ(EVP_DigestVerifyInit(context, nullptr, digest, nullptr, key), 1);
        EXPECT_EQ(EVP_DigestVerify(context, signature->getData(), signature->getSize(),
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()),
                  1)
            << padding;
        EVP_MD_CTX_free(context);
    }
    EVP_PKEY_free(key);
}

TEST_F(CIPhoneAsymmetricCipherTest, AStoredPairLoadsUnderItsTagWithBothHalves) {
    // With nothing stored yet, loading yields a null pointer rather than an exception.
    EXPECT_EQ(Cipher(factory.loadAsymmetricCipher(CCipherFactory::KeyTypeRSA, tag)), nullptr);

    Cipher original = generated();
    // Code 1 lets storeKeys replace existing items; success makes the cipher persistent under the
    // tag.
    original->storeKeys(tag, 1);
    EXPECT_TRUE(original->isPersistent());
    EXPECT_EQ(original->getKeyTag(), tag);

    Cipher loaded(factory.loadAsymmetricCipher(CCipherFactory::KeyTypeRSA, tag));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->isPersistent());
    EXPECT_EQ(loaded->getKeyTag(), tag);
    EXPECT_EQ(loaded->getBlockSize(), 64);
    EXPECT_EQ(bytesOf(*Buffer(loaded->getPublicKeyData())), bytesOf(*Buffer(original->getPublicKeyData())));
    EXPECT_EQ(bytesOf(*Buffer(loaded->getPrivateKeyData())), bytesOf(*Buffer(original->getPrivateKeyData())));
    // Text encrypted by the original and decrypted by the loaded cipher shows that the private
    // half was loaded too.
    Buffer secret(original->encrypt(bufferOf(std::string("secret")), 1));
    EXPECT_EQ(bytesOf(*Buffer(loaded->decrypt(*secret, 1))), bytesOf(bufferOf(std::string("secret"))));

    // The items carry the tag texts with their terminating NUL, and files only the user reads.
    for (const char* word : {".publicKey", ".privateKey"}) {
        SCOPED_TRACE(word);
        const std::string text = tag + word;
        Bytes value;
        // The tag text without its trailing NUL does not match any item.
        EXPECT_EQ(store().find(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA,
                               Bytes(text.begin(), text.end()), value),
                  Platform::StatusItemNotFound);
        Bytes withNul(text.begin(), text.end());
        withNul.push_back(0);
        EXPECT_EQ(store().find(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, withNul, value),
                  Platform::StatusSuccess);
        // Each item file is readable and writable by its owner only (0600).
        EXPECT_EQ(fs::status(itemPath(text)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    // The store folder itself is 0700.
    EXPECT_EQ(fs::status(home).permissions(), fs::perms::owner_all);
}

TEST_F(CIPhoneAsymmetricCipherTest, AStoreHoldingOnlyThePublicHalfLoadsAPublicOnlyCipher) {
    generated()->storeKeys(tag, 1);
    // Deleting the private item's file leaves only the public half in the store.
    fs::remove(itemPath(tag + ".privateKey"));

    Cipher loaded(factory.loadAsymmetricCipher(CCipherFactory::KeyTypeRSA, tag));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->isPersistent());
    Buffer encrypted(loaded->encrypt(bufferOf(std::string("x")), 1));
    EXPECT_EQ(encrypted->getSize(), 64u);
    EXPECT_EQ(failureOf([&] { Buffer(loaded->decrypt(*encrypted, 1)); }),
              "Exception: Cannot perform private key decryption: private key is not set");
    // Unlike decrypt, sign gets past the cipher's own check and fails in the crypto layer.
    EXPECT_EQ(failureOf([&] { Buffer(loaded->sign(bufferOf(std::string("x")), 4)); }),
              "Unable to sign data: No key was given for the operation");
}

TEST_F(CIPhoneAsymmetricCipherTest, StoringReplacesOlderItemsOnlyWhenAskedTo) {
    Cipher first = generated();
    first->storeKeys(tag, 1);
    Cipher second = generated();
    // Code 0 keeps existing items, so storing is refused; the private half is the one reported,
    // since it is written before the public half.
    EXPECT_EQ(failureOf([&] { second->storeKeys(tag, 0); }),
              "Unable to store private key: The item already exists in the key store");
    // A refused store leaves the cipher unpersisted, with an empty tag.
    EXPECT_FALSE(second->isPersistent());
    EXPECT_EQ(second->getKeyTag(), "");

    // With code 1 the second pair replaces the first pair's items.
    second->storeKeys(tag, 1);
    Cipher loaded(factory.loadAsymmetricCipher(CCipherFactory::KeyTypeRSA, tag));
    EXPECT_EQ(bytesOf(*Buffer(loaded->getPublicKeyData())), bytesOf(*Buffer(second->getPublicKeyData())));
    // The first pair's items are gone, so its key data is no longer in the store.
    EXPECT_NE(failureOf([&] { Buffer(first->getPublicKeyData()); }), "");
}

TEST_F(CIPhoneAsymmetricCipherTest, ACipherWithoutKeysStoresNothing) {
    Cipher empty(factory.createAsymmetricCipher(CCipherFactory::KeyTypeRSA));
    // storeKeys on a cipher without keys returns without throwing and writes nothing, so home is
    // never created.
    empty->storeKeys(tag, 1);
    EXPECT_FALSE(empty->isPersistent());
    EXPECT_EQ(empty->getKeyTag(), "");
    EXPECT_FALSE(fs::exists(home));

    const struct {
        const char* what;
        std::function<void()> call;
        const char* failure;
    } cases[] = {
        {"block size", [&] { empty->getBlockSize(); },
         "Exception: Cannot get asymmetric cipher block size: no keys defined"},
        {"encrypt", [&] { Buffer(empty->encrypt(bufferOf(std::string("x")), 1)); },
         "Exception: Cannot perform public key encryption: public key is not set"},
        {"decrypt", [&] { Buffer(empty->decrypt(bufferOf(std::string("x")), 1)); },
         "Exception: Cannot perform private key decryption: private key is not set"},
        {"sign", [&] { Buffer(empty->sign(bufferOf(std::string("x")), 4)); },
         "Exception: Cannot get asymmetric cipher block size: no keys defined"},
    };
    // Sign fails with the block-size text rather than a missing-key text, so it asks for the block
    // size before it needs the private key.
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.call), c.failure) << c.what;
    }
    // Verify answers false here instead of throwing.
    EXPECT_FALSE(empty->verify(bufferOf(std::string("x")), bufferOf(Bytes(64)), 4));
}

// A public half that cannot be stored must not leave the new private half behind: the next
// load would take it for a stored pair and never make a new one.
TEST_F(CIPhoneAsymmetricCipherTest, AFailedPublicHalfTakesThePrivateHalfBackOut) {
    // A directory at the public item's path makes its write fail as already existing, after the
    // private half has been written.
    fs::create_directories(itemPath(tag + ".publicKey"));
    Cipher cipher = generated();
    EXPECT_EQ(failureOf([&] { cipher->storeKeys(tag, 1); }),
              "Unable to store public key: The item already exists in the key store");
    // The private item written just before is removed again.
    EXPECT_FALSE(fs::exists(itemPath(tag + ".privateKey")));
    EXPECT_FALSE(cipher->isPersistent());
    EXPECT_EQ(cipher->getKeyTag(), "");
}

TEST_F(CIPhoneAsymmetricCipherTest, ImportFindsStoredKeysAndNeverEchoesKeyBytes) {
    Cipher original = generated();
    original->storeKeys(tag, 1);
    Buffer publicData(original->getPublicKeyData());
    Buffer privateData(original->getPrivateKeyData());

    // Public data is given as key bytes, and private data as a persistent reference to the stored
    // private item.
    Cipher imported(factory.importAsymmetricCipher(
        CCipherFactory::KeyTypeRSA, publicData->clone(),
        new CDataBuffer(bufferOf(CKeyStore::persistentReference(
            CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA,
            CIPhoneCipherFactory::CIPhoneAsymmetricCipher::tagBytes(tag + ".privateKey"))))));
    // Importing does not make the cipher persistent, even though both halves come from the store.
    EXPECT_FALSE(imported->isPersistent());
    EXPECT_EQ(imported->getKeyTag(), "");
    Buffer secret(imported->encrypt(bufferOf(std::string("secret")), 1));
    EXPECT_EQ(bytesOf(*Buffer(original->decrypt(*secret, 1))), bytesOf(bufferOf(std::string("secret"))));
    Buffer fromOriginal(original->encrypt(bufferOf(std::string("back")), 1));
    // Round trips in both directions show that both halves of the imported cipher match the stored
    // pair.
    EXPECT_EQ(bytesOf(*Buffer(imported->decrypt(*fromOriginal, 1))), bytesOf(bufferOf(std::string("back"))));

    Bytes unknown = bytesOf(*publicData);
    // With one bit changed, no stored item matches, so the public bytes are looked up in the store
    // rather than used directly.
    unknown.back() ^= 1;
    EXPECT_EQ(failureOf([&] {
                  Cipher(factory.importAsymmetricCipher(CCipherFactory::KeyTypeRSA,
                                                        new CDataBuffer(bufferOf(unknown)), nullptr));
              }),
              "Unable to import public key: The item could not be found in the key store");
    // Private data is a reference to a stored item, not key bytes; bytes handed in by mistake
    // appear in no text.
    const std::string failure = failureOf([&] {
        Cipher(factory.importAsymmetricCipher(CCipherFactory::KeyTypeRSA, nullptr, privateData->clone()));
    });
    EXPECT_EQ(failure, "Unable to import private key: The item could not be found in the key store");
    // The first 16 hex digits (8 bytes) of the private key bytes must not appear in the failure
    // text.
    EXPECT_EQ(failure.find(privateData->toHexString().substr(0, 16)), std::string::npos);
}

} // namespace
