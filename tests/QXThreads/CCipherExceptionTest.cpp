/*
 * Checks the names and messages of the cipher exception family. The base class prefixes its text
 * with "Exception: ", while the platform and engine subclasses append a description of their
 * status code after ": ". Engine codes map through a fixed table, with "Unknown" for codes outside
 * it. Platform codes use the key store descriptions, strerror text for errno values, and otherwise
 * the bare number.
 */
#include "QXThreads/CCipherException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "Platform/SecurityStatus.h"
#include "QXThreads/CIPhoneCipherException.h"
#include "QXThreads/CMacOSCipherException.h"

namespace {

TEST(CCipherExceptionTest, EachClassNamesItselfAndTheBaseFormsTheFirstMessage) {
    const CCipherException plain("Unsupported hash function");
    EXPECT_EQ(plain.getName(), "Cipher Exception");
    EXPECT_EQ(plain.getMessage(), "Exception: Unsupported hash function");

    const CIPhoneCipherException platform("Unable to store public key", Platform::StatusDuplicateItem);
    EXPECT_EQ(platform.getName(), "IPhoneCipher Exception");
    const CMacOSCipherException engine("Unable to create new encryptor", -4300);
    EXPECT_EQ(engine.getName(), "MacOS Cipher Exception");

    // Caught through the family's base, as the core does.
    try {
        throw CIPhoneCipherException("Unable to sign data", Platform::StatusNoKey);
    } catch (const QX_Common::CException& e) {
        // Even when caught through the base reference, the message carries the platform status
        // text.
        EXPECT_EQ(e.getMessage(), "Unable to sign data: No key was given for the operation");
    }
}

TEST(CCipherExceptionTest, TheEngineStatusTextFollowsTheText) {
    const struct {
        int status;
        const char* text;
    } cases[] = {
        {0, "Success"},
        {-4300, "Illegal parameter value"},
        {-4301, "Insufficent buffer provided for specified operation"},
        {-4302, "Memory allocation failure"},
        {-4303, "Input size was not aligned properly"},
        {-4304, "Input data did not decode or decrypt properly"},
        {-4305, "Function not implemented for the current algorithm"},
        {-1, "Unknown"},
        {-4306, "Unknown"},
    };
    // Besides 0 and -4300 to -4305, the cases probe -1 and -4306 on either side of the table; both
    // read Unknown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(CMacOSCipherException("T", c.status).getMessage(), std::string("T: ") + c.text);
    }
}

TEST(CCipherExceptionTest, ThePlatformStatusDescriptionFollowsTheText) {
    EXPECT_EQ(CIPhoneCipherException("Unable to retrieve public key from persistent store",
                                     Platform::StatusDamagedItem)
                  .getMessage(),
              "Unable to retrieve public key from persistent store: The key store item is damaged");
    // EACCES is not a key store status, so its text comes from strerror; the expectation asks the
    // C library instead of fixing the wording.
    EXPECT_EQ(CIPhoneCipherException("Unable to store private key", EACCES).getMessage(),
              std::string("Unable to store private key: ") + std::strerror(EACCES));
    // A code known to neither source prints its signed number.
    EXPECT_EQ(CIPhoneCipherException("T", -12345).getMessage(), "T: Unknown status -12345");
}

} // namespace
