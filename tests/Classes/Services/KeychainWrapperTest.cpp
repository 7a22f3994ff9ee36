/*
 * Tests how a password item is kept in a secret store, with FakeSecretStore as a scripted backend
 * that holds an items map, a forced failure status, and records of calls and writes.
 * KeychainWrapper is checked for loading, resetting, and reporting failed writes on captured
 * stdout and stderr. KeyStoreSecretStore runs against the real key store under the ZELK_HOME
 * directory. FallbackSecretStore is built over two fakes, and the tests then read those fakes
 * directly to see which store each call reached.
 */
#include "Classes/Services/KeychainWrapper.h"

#include "Classes/Services/FallbackSecretStore.h"
#include "Classes/Services/KeyStoreSecretStore.h"
#include "tests/Classes/Services/FakeSecretStore.h"
#include "tests/support/CLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every test stores under this one tag, and inserting into a fake's items under it stands for an
// item that already exists.
const QByteArray tag = QByteArrayLiteral("Gandry.client.password");

// Three outcomes are told apart: a stored item gives its value, no item gives an empty but
// non-null string, and a failing store gives a null QString.
TEST(KeychainWrapperTest, LoadingFindsTheItemResetsWhenThereIsNoneAndHoldsNothingWhenTheStoreFails) {
    const struct {
        const char* name;
        bool stored;
        int failure;
        QString expected;
        bool expectNull;
    } cases[] = {
        {"stored item", true, SecretStore::StatusSuccess, "kept", false},
        {"no item", false, SecretStore::StatusSuccess, "", false},
        {"store fails", true, SecretStore::StatusFailed, QString(), true},
    };
    for (const auto& c : cases) {
        FakeSecretStore store;
        if (c.stored) {
            store.items.insert(tag, "kept");
        }
        // The failure is set before the wrapper is built, so every store call it makes, at
        // construction or on the first read, sees it.
        store.failure = c.failure;
        KeychainWrapper wrapper(store);
        const QString value = wrapper.getKeychainObjectForKey(KeychainWrapper::ValueData);
        EXPECT_EQ(value, c.expected) << c.name;
        // This check is needed because QString() compares equal to "" in Qt, so the first check
        // alone cannot tell the "no item" case from the "store fails" case.
        EXPECT_EQ(value.isNull(), c.expectNull) << c.name;
        // Loading never writes: a reset item is only written with its first change.
        EXPECT_TRUE(store.writes().isEmpty()) << c.name;
        // Label and Description are checked only when a value is held.
        if (!c.expectNull) {
            EXPECT_EQ(wrapper.getKeychainObjectForKey(KeychainWrapper::Label), "Zelk") << c.name;
            EXPECT_EQ(wrapper.getKeychainObjectForKey(KeychainWrapper::Description), "Zelk Password") << c.name;
        }
    }
}

// Resetting a stored item writes exactly one "remove" to the store and leaves the empty string as
// the held value.
TEST(KeychainWrapperTest, AResetDeletesTheHeldItemAndHoldsTheEmptyPassword) {
    FakeSecretStore store;
    store.items.insert(tag, "old");
    KeychainWrapper wrapper(store);
    wrapper.resetKeychainItem();
    EXPECT_EQ(store.writes(), QStringList{"remove"});
    EXPECT_FALSE(store.items.contains(tag));
    EXPECT_EQ(wrapper.getKeychainObjectForKey(KeychainWrapper::ValueData), "");
}

// Searches and removals as the fake answers them; every write refused, as by a locked keyring.
class WriteRefusingStore : public FakeSecretStore {
public:
    // Only add and update are overridden, so find and remove still answer from the fake's items
    // and failure.
    int add(const QByteArray&, const QString&) override { return StatusAuthFailed; }
    int update(const QByteArray&, const QString&) override { return StatusAuthFailed; }
};

// The wrapper must choose add when nothing was stored and update when an item was loaded, as the
// expected texts of the first two cases show.
TEST(KeychainWrapperTest, FailuresAreReportedWithTheirTextsAndNoValue) {
    const struct {
        const char* name;
        bool stored;
        const char* text;
    } cases[] = {
        {"add", false, "Couldn't add the Keychain Item."},
        {"update", true, "Couldn't update the Keychain Item."},
        {"delete", true, "Problem deleting current keychain item."},
    };
    for (const auto& c : cases) {
        WriteRefusingStore store;
        if (c.stored) {
            store.items.insert(tag, "old-secret");
        }
        KeychainWrapper wrapper(store);
        // Both descriptors are captured because the message may go to either one, and capturing
        // starts after construction, so output from loading is not included.
        TestSupport::CLogCapture errors(STDERR_FILENO);
        TestSupport::CLogCapture output(STDOUT_FILENO);
        // The failure is set only now, so loading "old-secret" above succeeded and only the
        // removal is refused.
        if (std::string(c.name) == "delete") {
            store.failure = SecretStore::StatusAuthFailed;
            wrapper.resetKeychainItem();
        } else {
            wrapper.setKeychainObjectForKey("new-secret", KeychainWrapper::ValueData);
            // The value stays held although it could not be written.
            EXPECT_EQ(wrapper.getKeychainObjectForKey(KeychainWrapper::ValueData), "new-secret") << c.name;
        }
        const std::string log = errors.text() + output.text();
        EXPECT_NE(log.find(c.text), std::string::npos) << c.name << ": " << log;
        // "secret" is part of both "old-secret" and "new-secret", so this single search catches
        // either value leaking into the log; none of the expected texts contains it.
        EXPECT_EQ(log.find("secret"), std::string::npos) << c.name << ": " << log;
    }
}

// Runs against the real store, where find and update on a missing item give ItemNotFound, a second
// add gives DuplicateItem, and a non-ASCII value comes back unchanged.
TEST(KeyStoreSecretStoreTest, ItemsAreGenericPasswordsInPrivateFilesOfTheUsersKeyStore) {
    KeyStoreSecretStore store;
    QString value;
    EXPECT_EQ(store.find(tag, value), SecretStore::StatusItemNotFound);
    EXPECT_EQ(store.update(tag, "x"), SecretStore::StatusItemNotFound);
    ASSERT_EQ(store.add(tag, "p\u00e4ss"), SecretStore::StatusSuccess);
    EXPECT_EQ(store.add(tag, "again"), SecretStore::StatusDuplicateItem);
    ASSERT_EQ(store.update(tag, "w\u00f6rd"), SecretStore::StatusSuccess);
    ASSERT_EQ(store.find(tag, value), SecretStore::StatusSuccess);
    EXPECT_EQ(value, "w\u00f6rd");

    // A second CKeyStore opened on the same ZELK_HOME computes where the item was written, so the
    // test depends on that variable being set.
    Platform::CKeyStore keyStore(qgetenv("ZELK_HOME").toStdString());
    const Platform::Bytes tagBytes(tag.begin(), tag.end());
    const std::string file = keyStore.itemPath(Platform::CKeyStore::ItemClassGenericPassword, 0, tagBytes);
    struct stat status;
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so any bit beyond owner read
    // and write makes the check fail.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // Removing the item also leaves the key store empty, so a later run starts from ItemNotFound
    // again.
    EXPECT_EQ(store.remove(tag), SecretStore::StatusSuccess);
    EXPECT_EQ(store.find(tag, value), SecretStore::StatusItemNotFound);
}

// The keyring fake is passed first and the key store fake second, and the tests below read both
// fakes after handing them over.
class FallbackSecretStoreTest : public ::testing::Test {
protected:
    FakeSecretStore keyring;
    FakeSecretStore keyStore;
    FallbackSecretStore store{std::make_unique<SharedSecretStore>(keyring), std::make_unique<SharedSecretStore>(keyStore)};
};

// Each pass builds its own fakes, which shadow the fixture's, so every failure status starts from
// a fresh switch state.
TEST_F(FallbackSecretStoreTest, AKeyringThatFailsOnceLeavesEveryLaterCallToTheKeyStore) {
    for (const int failure : {int(SecretStore::StatusNotAvailable), int(SecretStore::StatusAuthFailed),
                              int(SecretStore::StatusFailed)}) {
        FakeSecretStore keyring;
        FakeSecretStore keyStore;
        FallbackSecretStore store(std::make_unique<SharedSecretStore>(keyring),
                                  std::make_unique<SharedSecretStore>(keyStore));
        keyring.failure = failure;
        QString value;
        // A failing keyring find is answered by the empty key store, so the caller sees
        // ItemNotFound rather than the keyring's error.
        EXPECT_EQ(store.find(tag, value), SecretStore::StatusItemNotFound) << failure;
        EXPECT_TRUE(store.usesKeyStore()) << failure;
        keyring.failure = SecretStore::StatusSuccess;
        EXPECT_EQ(store.add(tag, "v"), SecretStore::StatusSuccess) << failure;
        EXPECT_EQ(store.update(tag, "w"), SecretStore::StatusSuccess) << failure;
        EXPECT_EQ(keyStore.items.value(tag), "w") << failure;
        // The keyring is healthy again after the find, yet it sees only that find, so the switch
        // to the key store stays in effect.
        EXPECT_EQ(keyring.calls, QStringList{"find"}) << failure;
    }
}

// A refused add goes to the key store and switches the store over, just as a failed find does.
TEST_F(FallbackSecretStoreTest, ARefusedWriteGoesToTheKeyStore) {
    keyring.failure = SecretStore::StatusAuthFailed;
    EXPECT_EQ(store.add(tag, "v"), SecretStore::StatusSuccess);
    EXPECT_EQ(keyStore.items.value(tag), "v");
    EXPECT_TRUE(store.usesKeyStore());
}

// An item found only in the key store does not switch the store, and the next add writes it to the
// keyring and removes it from the key store.
TEST_F(FallbackSecretStoreTest, AnItemMissingFromTheKeyringIsLookedForInTheKeyStoreAndMovesOnWriting) {
    keyStore.items.insert(tag, "older");
    QString value;
    ASSERT_EQ(store.find(tag, value), SecretStore::StatusSuccess);
    EXPECT_EQ(value, "older");
    EXPECT_FALSE(store.usesKeyStore());

    EXPECT_EQ(store.add(tag, "newer"), SecretStore::StatusSuccess);
    EXPECT_EQ(keyring.items.value(tag), "newer");
    EXPECT_FALSE(keyStore.items.contains(tag));
}

// A single remove deletes the item from both stores, and a second remove finds nothing and gives
// ItemNotFound.
TEST_F(FallbackSecretStoreTest, RemovingReachesBothStores) {
    keyring.items.insert(tag, "a");
    keyStore.items.insert(tag, "b");
    EXPECT_EQ(store.remove(tag), SecretStore::StatusSuccess);
    EXPECT_TRUE(keyring.items.isEmpty());
    EXPECT_TRUE(keyStore.items.isEmpty());
    EXPECT_EQ(store.remove(tag), SecretStore::StatusItemNotFound);
}

} // namespace
