/*
 * Tests CClientKeySetUp against a real on-disk key store in a fresh temporary folder named through
 * ZELK_HOME. run returns true when it generated and stored a new pair and false when a pair, or
 * half of one, is already there, calling its optional callbacks before and after generation. The
 * tests check the files' permissions and that a failed store leaves no private half behind. By
 * starting this same test program again with a filter, they also check that a separate process
 * loads the same pair.
 */
#include "QXThreads/CClientKeySetUp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Platform/CKeyStore.h"
#include "QXThreads/CException.h"
#include "QXThreads/CIPhoneAsymmetricCipher.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/Platform/HexBytes.h"
#include "tests/QXThreads/BufferBytes.h"

// The current environment, passed to posix_spawn so the child sees ZELK_HOME and the two child
// variables.
extern char** environ;

namespace {

using TestSupport::bufferOf;
using TestSupport::fromHex;

namespace fs = std::filesystem;
using Cipher = std::unique_ptr<CCipherFactory::CAsymmetricCipher>;
using Buffer = std::unique_ptr<CDataBuffer>;

// Set for the copy of this program that the second-process test starts.
const char childInput[] = "ZELK_KEY_SET_UP_CHILD_INPUT";
const char childOutput[] = "ZELK_KEY_SET_UP_CHILD_OUTPUT";

// Loads the pair by the set-up's own key type and tag; callers check the result against null
// before using it.
Cipher loadClientPair() {
    CIPhoneCipherFactory factory;
    return Cipher(factory.loadAsymmetricCipher(CClientKeySetUp::keyType, CClientKeySetUp::keyTag));
}

// Path of one half in the key store: the set-up tag, a point and the word, turned into bytes by
// the cipher's tagBytes.
std::string itemPath(const std::string& home, const char* word) {
    return Platform::CKeyStore(home).itemPath(Platform::CKeyStore::ItemClassKey,
                                              Platform::CKeyStore::KeyTypeRSA,
                                              CIPhoneCipherFactory::CIPhoneAsymmetricCipher::tagBytes(
                                                  std::string(CClientKeySetUp::keyTag) + "." + word));
}

class CClientKeySetUpTest : public ::testing::Test {
protected:
    // Members initialize in declaration order, so the folder exists before home reads its path,
    // and home is set before the guard puts it in ZELK_HOME.
    TestSupport::CTemporaryFolder temporary;
    // A folder that does not exist yet, below another that does not either.
    std::string home = temporary.path() + "/data/zelk";
    TestSupport::CEnvironmentGuard zelkHome{"ZELK_HOME", home};
};

TEST_F(CClientKeySetUpTest, AnEmptyStoreGetsANewPairInPrivateFilesAndTheNextRunLoadsIt) {
    std::vector<std::string> events;
    EXPECT_TRUE(CClientKeySetUp::run([&] { events.push_back("generating"); },
                                     [&] { events.push_back("generated"); }));
    EXPECT_EQ(events, (std::vector<std::string>{"generating", "generated"}));

    // run created both missing folders, leaving the store folder accessible only to its owner and
    // each key file readable and writable only by its owner.
    EXPECT_EQ(fs::status(home).permissions(), fs::perms::owner_all);
    for (const char* word : {"publicKey", "privateKey"}) {
        EXPECT_EQ(fs::status(itemPath(home, word)).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << word;
    }
    Cipher stored = loadClientPair();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getBlockSize(), 64);
    const std::string publicKey = Buffer(stored->getPublicKeyData())->toHexString();

    events.clear();
    // The second run finds the pair, returns false without calling the generating callback, and
    // the public key is unchanged.
    EXPECT_FALSE(CClientKeySetUp::run([&] { events.push_back("generating"); }));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Buffer(loadClientPair()->getPublicKeyData())->toHexString(), publicKey);
}

TEST_F(CClientKeySetUpTest, AStoreHoldingOneHalfIsNotRegenerated) {
    ASSERT_TRUE(CClientKeySetUp::run());
    // With only the public half left, run still counts the pair as present and writes no new
    // private half.
    fs::remove(itemPath(home, "privateKey"));
    EXPECT_FALSE(CClientKeySetUp::run());
    EXPECT_FALSE(fs::exists(itemPath(home, "privateKey")));
}

TEST_F(CClientKeySetUpTest, AFailedStoreLeavesNoHalfBehindSoTheNextRunStartsAfresh) {
    // Output is captured to check that a failing run only throws and prints nothing.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string failure;
    try {
        // Once the pair exists, something that is not an item takes the public half's place.
        CClientKeySetUp::run(nullptr, [&] { fs::create_directories(itemPath(home, "publicKey")); });
    } catch (const QX_Common::CException& e) {
        failure = e.getMessage();
    }
    const std::string printed =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // The directory in the public half's place makes the store report a duplicate item, and no
    // private half is left afterwards.
    EXPECT_EQ(failure, "Unable to store public key: The item already exists in the key store");
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(fs::exists(itemPath(home, "privateKey")));

    // Once the blocking directory is gone the store is empty again, so run generates a new pair.
    fs::remove(itemPath(home, "publicKey"));
    EXPECT_TRUE(CClientKeySetUp::run());
    EXPECT_NE(loadClientPair(), nullptr);
}

TEST_F(CClientKeySetUpTest, ASecondProcessFindsTheStoredPair) {
    ASSERT_TRUE(CClientKeySetUp::run());
    Cipher stored = loadClientPair();
    // Only the private half reverses this PKCS1 encryption, so correct text from the child shows
    // it loaded the same private key.
    Buffer encrypted(stored->encrypt(bufferOf("for the next process"), CCipherFactory::PaddingPKCS1));
    const std::string output = temporary.path() + "/child.txt";

    TestSupport::CEnvironmentGuard input(childInput, encrypted->toHexString());
    TestSupport::CEnvironmentGuard result(childOutput, output);
    std::string filter = "--gtest_filter=CClientKeySetUpChildProcess.*";
    // The child is this same binary, found through /proc/self/exe and filtered to the child test
    // alone.
    std::string program = fs::read_symlink("/proc/self/exe").string();
    char* arguments[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    // The child must exit normally with status 0; a failed expectation in the child makes the
    // status nonzero.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The child writes the decrypted text and its public key in hex on two lines.
    std::ifstream answer(output);
    std::string plain;
    std::string publicKey;
    std::getline(answer, plain);
    std::getline(answer, publicKey);
    EXPECT_EQ(plain, "for the next process");
    EXPECT_EQ(publicKey, Buffer(stored->getPublicKeyData())->toHexString());
}

// Runs only as the second process: the set-up must find the pair the first one stored, and
// its private half must open what the first process encrypted.
TEST(CClientKeySetUpChildProcess, FindsThePairOfTheFirstProcess) {
    const char* input = std::getenv(childInput);
    const char* output = std::getenv(childOutput);
    if (input == nullptr || output == nullptr) {
        // In an ordinary run the variables are unset and this test skips.
        GTEST_SKIP() << "started by ASecondProcessFindsTheStoredPair only";
    }
    // false means the child found the stored pair and did not generate another.
    EXPECT_FALSE(CClientKeySetUp::run());
    Cipher stored = loadClientPair();
    ASSERT_NE(stored, nullptr);
    const std::vector<uint8_t> encryptedBytes = fromHex(input);
    CDataBuffer encrypted;
    encrypted.copyData(encryptedBytes.data(), static_cast<uint32_t>(encryptedBytes.size()));
    Buffer plain(stored->decrypt(encrypted, CCipherFactory::PaddingPKCS1));
    std::ofstream(output) << std::string(reinterpret_cast<char*>(plain->getData()), plain->getSize()) << "\n"
                          << Buffer(stored->getPublicKeyData())->toHexString() << "\n";
}

} // namespace
