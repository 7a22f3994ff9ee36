#include "Platform/CAesCryptor.h"
#include "tests/Platform/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TestSupport::fromHex;

using Platform::CAesCryptor;
using Bytes = std::vector<std::uint8_t>;

// Runs one whole message through a new cryptor; the status of the first failing step.
int runMessage(CAesCryptor& cryptor, const Bytes& in, Bytes& out) {
    out.assign(cryptor.outputLength(in.size(), true), 0);
    std::size_t written = 0;
    int status = cryptor.update(in.data(), in.size(), out.data(), out.size(), written);
    if (status != CAesCryptor::StatusSuccess) {
        return status;
    }
    std::size_t finished = 0;
    status = cryptor.finish(out.data() + written, out.size() - written, finished);
    out.resize(written + finished);
    return status;
}

// NIST SP 800-38A, appendix F: the four-block plaintext and its ECB and CBC cipher texts.
const std::string plaintext = "6bc1bee22e409f96e93d7e117393172a"
                              "ae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52ef"
                              "f69f2445df4f9b17ad2b417be66c3710";
const std::string vector = "000102030405060708090a0b0c0d0e0f";

TEST(CAesCryptorTest, EncryptsAndDecryptsThePublishedVectors) {
    const struct {
        const char* name;
        CAesCryptor::EMode mode;
        std::string key;
        std::string cipherText;
    } cases[] = {
        {"F.1.1 ECB-AES128", CAesCryptor::ModeECB, "2b7e151628aed2a6abf7158809cf4f3c",
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
         "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {"F.2.1 CBC-AES128", CAesCryptor::ModeCBC, "2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"F.1.3 ECB-AES192", CAesCryptor::ModeECB, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
         "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
        {"F.1.5 ECB-AES256", CAesCryptor::ModeECB,
         "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
         "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    };
    const Bytes iv = fromHex(vector);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes key = fromHex(c.key);
        CAesCryptor encryptor;
        ASSERT_EQ(encryptor.create(CAesCryptor::OperationEncrypt, c.mode, key.data(), key.size(), iv.data(),
                                   iv.size()),
                  CAesCryptor::StatusSuccess);
        Bytes out;
        ASSERT_EQ(runMessage(encryptor, fromHex(plaintext), out), CAesCryptor::StatusSuccess);
        EXPECT_EQ(out, fromHex(c.cipherText));

        CAesCryptor decryptor;
        ASSERT_EQ(decryptor.create(CAesCryptor::OperationDecrypt, c.mode, key.data(), key.size(), iv.data(),
                                   iv.size()),
                  CAesCryptor::StatusSuccess);
        ASSERT_EQ(runMessage(decryptor, fromHex(c.cipherText), out), CAesCryptor::StatusSuccess);
        EXPECT_EQ(out, fromHex(plaintext));
    }
}

TEST(CAesCryptorTest, AResetStartsTheChainAgainWithTheGivenVector) {
    const Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = fromHex(vector);
    CAesCryptor encryptor;
    ASSERT_EQ(encryptor.create(CAesCryptor::OperationEncrypt, CAesCryptor::ModeCBC, key.data(), key.size(),
                               iv.data(), iv.size()),
              CAesCryptor::StatusSuccess);
    Bytes first;
    Bytes again;
    ASSERT_EQ(runMessage(encryptor, fromHex(plaintext), first), CAesCryptor::StatusSuccess);
    // Without a reset the chain goes on from the last block.
    ASSERT_EQ(runMessage(encryptor, fromHex(plaintext), again), CAesCryptor::StatusSuccess);
    EXPECT_NE(again, first);
    ASSERT_EQ(encryptor.reset(iv.data(), iv.size()), CAesCryptor::StatusSuccess);
    ASSERT_EQ(runMessage(encryptor, fromHex(plaintext), again), CAesCryptor::StatusSuccess);
    EXPECT_EQ(again, first);
}

TEST(CAesCryptorTest, RefusesKeysAndVectorsOfTheWrongSize) {
    const Bytes key16(16, 1);
    const Bytes key20(20, 1);
    const Bytes iv16(16, 2);
    const Bytes iv15(15, 2);
    const struct {
        const char* what;
        CAesCryptor::EMode mode;
        const Bytes* key;
        const Bytes* iv;
        int status;
    } cases[] = {
        {"no key", CAesCryptor::ModeCBC, nullptr, &iv16, CAesCryptor::StatusParamError},
        {"20-byte key", CAesCryptor::ModeCBC, &key20, &iv16, CAesCryptor::StatusParamError},
        {"CBC without vector", CAesCryptor::ModeCBC, &key16, nullptr, CAesCryptor::StatusParamError},
        {"CBC with a short vector", CAesCryptor::ModeCBC, &key16, &iv15, CAesCryptor::StatusParamError},
        {"ECB needs no vector", CAesCryptor::ModeECB, &key16, nullptr, CAesCryptor::StatusSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CAesCryptor cryptor;
        EXPECT_EQ(cryptor.create(CAesCryptor::OperationEncrypt, c.mode, c.key ? c.key->data() : nullptr,
                                 c.key ? c.key->size() : 0, c.iv ? c.iv->data() : nullptr,
                                 c.iv ? c.iv->size() : 0),
                  c.status);
    }
}

TEST(CAesCryptorTest, WholeBlocksComeOutAndAPartialBlockFailsTheFinish) {
    const Bytes key(16, 7);
    CAesCryptor decryptor;
    ASSERT_EQ(decryptor.create(CAesCryptor::OperationDecrypt, CAesCryptor::ModeECB, key.data(), key.size(),
                               nullptr, 0),
              CAesCryptor::StatusSuccess);
    EXPECT_EQ(decryptor.outputLength(20, true), 16u);
    EXPECT_EQ(decryptor.outputLength(15, true), 0u);

    Bytes in(20, 9);
    Bytes out(16);
    std::size_t written = 0;
    EXPECT_EQ(decryptor.update(in.data(), in.size(), out.data(), 15, written),
              CAesCryptor::StatusBufferTooSmall);
    ASSERT_EQ(decryptor.update(in.data(), in.size(), out.data(), out.size(), written),
              CAesCryptor::StatusSuccess);
    EXPECT_EQ(written, 16u);
    EXPECT_EQ(decryptor.finish(nullptr, 0, written), CAesCryptor::StatusAlignmentError);
    // A reset clears the held-back bytes.
    ASSERT_EQ(decryptor.reset(nullptr, 0), CAesCryptor::StatusSuccess);
    EXPECT_EQ(decryptor.finish(nullptr, 0, written), CAesCryptor::StatusSuccess);
}

} // namespace
