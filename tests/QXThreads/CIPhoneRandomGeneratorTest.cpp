/*
 * Checks which random sources CIPhoneCipherFactory creates, that the secure source gives fresh
 * bytes of the length asked for, and that the C library source repeats its output within one
 * second.
 */
#include "QXThreads/CIPhoneRandomGenerator.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "QXThreads/CArgumentException.h"
#include "QXThreads/CCipherException.h"

namespace {

using Generator = std::unique_ptr<CCipherFactory::CRandomGenerator>;
using Buffer = std::unique_ptr<CDataBuffer>;

TEST(CIPhoneRandomGeneratorTest, OnlyTheSecureAndTheCLibrarySourcesExist) {
    CIPhoneCipherFactory factory;
    // Refused at creation, before any bytes are asked for.
    for (int source : {2, -1, 100}) {
        try {
            Generator(factory.createRandomGenerator(source));
            ADD_FAILURE() << "source " << source << " accepted";
        } catch (const CCipherException& e) {
            EXPECT_EQ(e.getMessage(), "Exception: Unsupported random generator source");
        }
    }
    // Source 1 is accepted and reports itself.
    EXPECT_EQ(Generator(factory.createRandomGenerator(1))->getSource(), 1);
}

TEST(CIPhoneRandomGeneratorTest, TheSecureSourceAnswersTheLengthAskedForAndNeverRepeats) {
    CIPhoneCipherFactory factory;
    Generator secure(factory.createRandomGenerator(CCipherFactory::RandomSourceSecure));
    Buffer first(secure->generate(32));
    Buffer second(secure->generate(32));
    ASSERT_EQ(first->getSize(), 32u);
    EXPECT_NE(first->toHexString(), second->toHexString());
    // 64 hex zeros would be 32 zero bytes.
    EXPECT_NE(first->toHexString(), std::string(64, '0'));
    EXPECT_EQ(Buffer(secure->generate(0))->getSize(), 0u);
    // A negative length throws an argument exception, not a cipher exception.
    EXPECT_THROW(Buffer(secure->generate(-1)), QX_Common::CArgumentException);
}

TEST(CIPhoneRandomGeneratorTest, TheCLibrarySourceIsReseededWithTheSecondOnEveryCall) {
    CIPhoneCipherFactory factory;
    Generator weak(factory.createRandomGenerator(CCipherFactory::RandomSourceCLibrary));
    // Two calls within one second answer the same bytes; retry if a second boundary fell
    // between them.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        Buffer first(weak->generate(24));
        Buffer second(weak->generate(24));
        // A change of second between the two calls may change the seed, so that attempt is
        // retried, up to five times.
        if (std::time(nullptr) != before) {
            continue;
        }
        EXPECT_EQ(first->getSize(), 24u);
        // Same seed within one second, so both 24-byte outputs match.
        EXPECT_EQ(first->toHexString(), second->toHexString());
        return;
    }
    FAIL() << "never two calls within one second";
}

} // namespace
