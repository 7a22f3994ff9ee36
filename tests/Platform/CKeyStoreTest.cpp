#include "Platform/CKeyStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>

#include "Platform/SecurityStatus.h"
#include "tests/Platform/CTemporaryFolder.h"

namespace {

using Platform::Bytes;
using Platform::CKeyStore;
namespace fs = std::filesystem;

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A tag as the key pair stores it: the text and its terminating NUL.
Bytes tagWithNul(const std::string& text) {
    Bytes tag = bytes(text);
    tag.push_back(0);
    return tag;
}

CKeyStore::CItem keyItem(const Bytes& tag, const std::string& value) {
    CKeyStore::CItem item;
    item.itemClass = CKeyStore::ItemClassKey;
    item.keyType = CKeyStore::KeyTypeRSA;
    item.tag = tag;
    item.value = bytes(value);
    return item;
}

mode_t modeOf(const std::string& path) {
    struct stat status;
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class CKeyStoreTest : public ::testing::Test {
protected:
    TestSupport::CTemporaryFolder temporary;
    std::string folder = temporary.path() + "/home/data/zelk";
    CKeyStore store{folder};
};

TEST(CKeyStoreFolderTest, TheUserFolderComesFromZelkHomeThenXdgDataHomeThenTheHomeFolder) {
    const struct {
        const char* zelkHome;
        const char* dataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/z/home", "/x/data", "/h", "/z/home"},
        {"", "/x/data", "/h", "/x/data/zelk"},
        {nullptr, "/x/data", "/h", "/x/data/zelk"},
        {nullptr, nullptr, "/h", "/h/.local/share/zelk"},
        // A relative data folder is ignored, as the base directory rules require.
        {nullptr, "relative/data", "/h", "/h/.local/share/zelk"},
        {nullptr, "", "/h", "/h/.local/share/zelk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expected));
        auto value = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
        TestSupport::CEnvironmentGuard zelkHome("ZELK_HOME", value(c.zelkHome));
        TestSupport::CEnvironmentGuard dataHome("XDG_DATA_HOME", value(c.dataHome));
        TestSupport::CEnvironmentGuard home("HOME", value(c.home));
        std::string folder;
        ASSERT_EQ(CKeyStore::userFolder(folder), Platform::StatusSuccess);
        EXPECT_EQ(folder, c.expected);
    }
}

TEST(CKeyStoreFolderTest, WithoutHomeVariableTheUserDatabaseNamesTheHomeFolder) {
    TestSupport::CEnvironmentGuard zelkHome("ZELK_HOME", std::nullopt);
    TestSupport::CEnvironmentGuard dataHome("XDG_DATA_HOME", std::nullopt);
    TestSupport::CEnvironmentGuard home("HOME", std::nullopt);
    std::string folder;
    ASSERT_EQ(CKeyStore::userFolder(folder), Platform::StatusSuccess);
    EXPECT_EQ(folder.substr(0, 1), "/");
    EXPECT_EQ(fs::path(folder).filename(), "zelk");
}

TEST_F(CKeyStoreTest, AddingCreatesPrivateFoldersAndOnePrivateFileAndNothingElse) {
    // A permissive umask must not leak into what the store creates.
    const mode_t previousMask = ::umask(0);
    const int status = store.add(keyItem(tagWithNul("Tag.privateKey"), "secret"));
    ::umask(previousMask);
    ASSERT_EQ(status, Platform::StatusSuccess);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(temporary.path() + "/home"), 0700u);
    const std::string path =
        store.itemPath(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tagWithNul("Tag.privateKey"));
    EXPECT_EQ(modeOf(path), 0600u);
    // The temporary file was renamed into place, not left behind.
    EXPECT_EQ(namesIn(folder), std::set<std::string>{fs::path(path).filename().string()});
}

TEST_F(CKeyStoreTest, AnExistingFolderOpenToOthersIsMadePrivateBeforeAnItemGoesIn) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(store.add(keyItem(tagWithNul("T"), "v")), Platform::StatusSuccess);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(CKeyStoreTest, ItemsAreFoundByTheExactTagBytesClassAndKeyType) {
    ASSERT_EQ(store.add(keyItem(tagWithNul("Mottkm5.Mswvwk.publicKey"), "public bytes")),
              Platform::StatusSuccess);
    const struct {
        const char* what;
        std::uint32_t itemClass;
        std::int32_t keyType;
        Bytes tag;
        int status;
    } cases[] = {
        {"tag with its NUL", CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA,
         tagWithNul("Mottkm5.Mswvwk.publicKey"), Platform::StatusSuccess},
        {"tag without the NUL", CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA,
         bytes("Mottkm5.Mswvwk.publicKey"), Platform::StatusItemNotFound},
        {"other tag", CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tagWithNul("Mottkm5.Mswvwk.privateKey"),
         Platform::StatusItemNotFound},
        {"other class", 2, CKeyStore::KeyTypeRSA, tagWithNul("Mottkm5.Mswvwk.publicKey"),
         Platform::StatusItemNotFound},
        {"other key type", CKeyStore::ItemClassKey, 2, tagWithNul("Mottkm5.Mswvwk.publicKey"),
         Platform::StatusItemNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes value;
        EXPECT_EQ(store.find(c.itemClass, c.keyType, c.tag, value), c.status);
        if (c.status == Platform::StatusSuccess) {
            EXPECT_EQ(value, bytes("public bytes"));
        }
    }
}

TEST_F(CKeyStoreTest, AnItemIsNeverReplacedByAddOnlyRemovedFirst) {
    const Bytes tag = tagWithNul("T.privateKey");
    ASSERT_EQ(store.add(keyItem(tag, "first")), Platform::StatusSuccess);
    EXPECT_EQ(store.add(keyItem(tag, "second")), Platform::StatusDuplicateItem);
    Bytes value;
    ASSERT_EQ(store.find(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag, value),
              Platform::StatusSuccess);
    EXPECT_EQ(value, bytes("first"));

    EXPECT_EQ(store.remove(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag), Platform::StatusSuccess);
    EXPECT_EQ(store.remove(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag),
              Platform::StatusItemNotFound);
    ASSERT_EQ(store.add(keyItem(tag, "second")), Platform::StatusSuccess);
    ASSERT_EQ(store.find(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag, value),
              Platform::StatusSuccess);
    EXPECT_EQ(value, bytes("second"));
    EXPECT_EQ(namesIn(folder).size(), 1u);
}

TEST_F(CKeyStoreTest, UpdateReplacesAnExistingItemInPlaceAndNeverCreatesOne) {
    const Bytes tag = bytes("Gandry.client.password");
    CKeyStore::CItem item;
    item.itemClass = CKeyStore::ItemClassGenericPassword;
    item.tag = tag;
    item.value = bytes("first");
    EXPECT_EQ(store.update(item), Platform::StatusItemNotFound);
    EXPECT_FALSE(fs::exists(store.itemPath(CKeyStore::ItemClassGenericPassword, 0, tag)));

    ASSERT_EQ(store.add(item), Platform::StatusSuccess);
    item.value = bytes("second");
    ASSERT_EQ(store.update(item), Platform::StatusSuccess);
    Bytes value;
    ASSERT_EQ(store.find(CKeyStore::ItemClassGenericPassword, 0, tag, value), Platform::StatusSuccess);
    EXPECT_EQ(value, bytes("second"));
    // No temporary file is left beside the item, and the item stays private.
    EXPECT_EQ(namesIn(folder).size(), 1u);
    EXPECT_EQ(modeOf(store.itemPath(CKeyStore::ItemClassGenericPassword, 0, tag)), 0600u);
    // The same tag in another class is another item.
    EXPECT_EQ(store.find(CKeyStore::ItemClassKey, 0, tag, value), Platform::StatusItemNotFound);
}

TEST_F(CKeyStoreTest, NoTagCanPlaceOrReadAFileOutsideTheFolder) {
    const std::string outside = temporary.path() + "/outside";
    std::ofstream(outside) << "not an item";
    const std::string tags[] = {"../outside", "../../outside", "/etc/passwd", "a/b", std::string("x\0y", 3)};
    for (const auto& text : tags) {
        SCOPED_TRACE(text);
        ASSERT_EQ(store.add(keyItem(bytes(text), "value " + text)), Platform::StatusSuccess);
        Bytes value;
        ASSERT_EQ(store.find(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, bytes(text), value),
                  Platform::StatusSuccess);
        EXPECT_EQ(value, bytes("value " + text));
    }
    EXPECT_EQ(namesIn(folder).size(), std::size(tags));
    EXPECT_EQ(namesIn(temporary.path()), (std::set<std::string>{"home", "outside"}));
}

TEST_F(CKeyStoreTest, ItemsAreFoundByValueAndByPersistentReference) {
    const Bytes tag = tagWithNul("T.publicKey");
    ASSERT_EQ(store.add(keyItem(tag, "public key der")), Platform::StatusSuccess);
    ASSERT_EQ(store.add(keyItem(tagWithNul("Other"), "other der")), Platform::StatusSuccess);

    CKeyStore::CItem found;
    ASSERT_EQ(
        store.findByValue(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, bytes("public key der"), found),
        Platform::StatusSuccess);
    EXPECT_EQ(found.tag, tag);
    EXPECT_EQ(
        store.findByValue(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, bytes("public key de"), found),
        Platform::StatusItemNotFound);
    EXPECT_EQ(store.findByValue(2, CKeyStore::KeyTypeRSA, bytes("public key der"), found),
              Platform::StatusItemNotFound);

    const Bytes reference =
        CKeyStore::persistentReference(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag);
    CKeyStore::CItem byReference;
    ASSERT_EQ(store.findByPersistentReference(reference, byReference), Platform::StatusSuccess);
    EXPECT_EQ(byReference.value, bytes("public key der"));

    // Anything that is not exactly a reference names nothing, least of all another path.
    Bytes upper = reference;
    upper[0] = 'A';
    const Bytes notReferences[] = {Bytes(), bytes("../outside"),
                                   Bytes(reference.begin(), reference.end() - 1), upper,
                                   bytes(std::string(64, '0'))};
    for (const auto& bad : notReferences) {
        EXPECT_EQ(store.findByPersistentReference(bad, byReference), Platform::StatusItemNotFound);
    }
}

TEST_F(CKeyStoreTest, ADamagedItemIsReportedSkippedBySearchesAndRemovable) {
    const Bytes tag = tagWithNul("T.privateKey");
    ASSERT_EQ(store.add(keyItem(tag, "private der")), Platform::StatusSuccess);
    const std::string path = store.itemPath(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag);
    fs::resize_file(path, fs::file_size(path) - 1);

    Bytes value;
    EXPECT_EQ(store.find(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag, value),
              Platform::StatusDamagedItem);
    CKeyStore::CItem found;
    EXPECT_EQ(store.findByValue(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, bytes("private der"), found),
              Platform::StatusItemNotFound);
    EXPECT_EQ(store.remove(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag), Platform::StatusSuccess);
    EXPECT_EQ(store.add(keyItem(tag, "private der")), Platform::StatusSuccess);
}

TEST_F(CKeyStoreTest, WhatIsNotARegularFileAtAnItemPathIsNeitherReadNorRemoved) {
    const std::string elsewhere = temporary.path() + "/elsewhere";
    const struct {
        const char* what;
        std::function<void(const std::string& path, const Bytes& tag)> plant;
    } cases[] = {
        {"link to an item elsewhere",
         [&](const std::string& path, const Bytes& tag) {
             CKeyStore other(elsewhere);
             ASSERT_EQ(other.add(keyItem(tag, "planted")), Platform::StatusSuccess);
             fs::create_symlink(fs::path(elsewhere) / fs::path(path).filename(), path);
         }},
        {"folder", [](const std::string& path, const Bytes&) { fs::create_directory(path); }},
        // Opening a FIFO for reading would wait for a writer forever.
        {"FIFO", [](const std::string& path, const Bytes&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    fs::create_directories(folder);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes tag = tagWithNul("T" + std::to_string(index++));
        const std::string path = store.itemPath(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag);
        c.plant(path, tag);
        Bytes value;
        EXPECT_EQ(store.find(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag, value),
                  Platform::StatusDamagedItem);
        EXPECT_EQ(store.remove(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag),
                  Platform::StatusDamagedItem);
        EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
        EXPECT_EQ(store.add(keyItem(tag, "new")), Platform::StatusDuplicateItem);
    }
}

TEST_F(CKeyStoreTest, AStoreWhoseFolderDoesNotExistFindsNothingAndCreatesNothing) {
    Bytes value;
    CKeyStore::CItem item;
    EXPECT_EQ(store.find(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tagWithNul("T"), value),
              Platform::StatusItemNotFound);
    EXPECT_EQ(store.findByValue(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, bytes("v"), item),
              Platform::StatusItemNotFound);
    EXPECT_EQ(store.remove(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tagWithNul("T")),
              Platform::StatusItemNotFound);
    EXPECT_FALSE(fs::exists(temporary.path() + "/home"));
}

} // namespace
