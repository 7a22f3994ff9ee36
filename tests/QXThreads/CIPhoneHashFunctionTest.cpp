/*
 * Checks the MD5, SHA-1 and pass-through hash functions of CIPhoneCipherFactory against published
 * digests, and the refusal of hash types it does not know. Each digest goes through digestOf,
 * which copies the text into a CDataBuffer and compares the hex form of the returned buffer.
 */
#include "QXThreads/CIPhoneHashFunction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QXThreads/CCipherException.h"

namespace {

using Hash = std::unique_ptr<CCipherFactory::CHashFunction>;
using Buffer = std::unique_ptr<CDataBuffer>;

std::string digestOf(CCipherFactory::CHashFunction& hash, const std::string& text) {
    CDataBuffer data;
    data.copyData(text.data(), static_cast<uint32_t>(text.size()));
    // hash returns a new buffer that the caller owns; wrapping it frees it.
    return Buffer(hash.hash(data))->toHexString();
}

TEST(CIPhoneHashFunctionTest, Md5MatchesTheTestSuiteOfItsDefinition) {
    CIPhoneCipherFactory factory;
    Hash md5(factory.createHashFunction(CCipherFactory::HashTypeMD5));
    // 16 bytes, shown as 32 hex digits.
    EXPECT_EQ(md5->getHashSize(), 16);
    // RFC 1321, appendix A.5.
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : cases) {
        EXPECT_EQ(digestOf(*md5, input), digest) << input;
    }
}

TEST(CIPhoneHashFunctionTest, Sha1MatchesThePublishedExamples) {
    CIPhoneCipherFactory factory;
    Hash sha1(factory.createHashFunction(CCipherFactory::HashTypeSHA1));
    // 20 bytes, shown as 40 hex digits.
    EXPECT_EQ(sha1->getHashSize(), 20);
    // FIPS 180 examples: one block, two blocks, and a million times "a".
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [input, digest] : cases) {
        EXPECT_EQ(digestOf(*sha1, input), digest) << input.substr(0, 8);
    }
}

TEST(CIPhoneHashFunctionTest, TypeZeroCopiesTheInputAndOtherTypesAreRefused) {
    CIPhoneCipherFactory factory;
    Hash none(factory.createHashFunction(CCipherFactory::HashTypeNone));
    EXPECT_EQ(none->getHashSize(), 0);
    uint8_t bytes[] = {1, 2, 3};
    // Borrows stack bytes, so the check below can tell whether the result aliases them.
    CDataBuffer borrowed(bytes, sizeof bytes, CDataBuffer::ModeBorrow);
    Buffer copy(none->hash(borrowed));
    EXPECT_EQ(copy->toHexString(), "010203");
    // The result has its own storage, not the borrowed array.
    EXPECT_NE(copy->getData(), bytes);
    EXPECT_EQ(copy->getOwnership(), CDataBuffer::OwnershipOwned);

    // Creating with an unknown type succeeds; the refusal comes on first use, from getHashSize and
    // from hash alike.
    for (int type : {3, -1}) {
        Hash unsupported(factory.createHashFunction(type));
        for (bool hashing : {false, true}) {
            try {
                if (hashing) {
                    Buffer(unsupported->hash(borrowed));
                } else {
                    unsupported->getHashSize();
                }
                // Reached only when the call did not throw.
                ADD_FAILURE() << "type " << type << " accepted";
            } catch (const CCipherException& e) {
                EXPECT_EQ(e.getMessage(), "Exception: Unsupported hash function");
            }
        }
    }
}

} // namespace
