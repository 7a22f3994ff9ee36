// Runs under a session bus of its own with an unlocked gnome-keyring (keyring-test-env.sh).
#include "Classes/Services/FallbackSecretStore.h"
#include "Classes/Services/KeyStoreSecretStore.h"
#include "Classes/Services/KeychainWrapper.h"
#include "Classes/Services/SecretServiceStore.h"
#include "Classes/Services/Settings.h"
#include "tests/Classes/Services/FakeSecretStore.h"
#include "tests/Classes/Services/SettingsTestAccess.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QByteArray passwordTag = QByteArrayLiteral("Gandry.client.password");

class SecretServiceKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qgetenv("ZELK_TEST_KEYRING_PASSWORD").isEmpty()) << "run through keyring-test-env.sh";
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).absolutePath());
    }

    // The store the app uses, over the keyring and the key store the test looks into.
    std::unique_ptr<Settings> launch(FallbackSecretStore** storeOut = nullptr) {
        auto store = std::make_unique<FallbackSecretStore>(std::make_unique<SecretServiceStore>("Zelk"),
                                                           std::make_unique<SharedSecretStore>(keyStore));
        if (storeOut) {
            *storeOut = store.get();
        }
        return SettingsTestAccess::make(path, std::move(store));
    }

    // Locks the keyring's default collection, as a screen locker would. dbus-send keeps the
    // test's own process free of D-Bus connections.
    static QString dbusSend(const QStringList& arguments) {
        QProcess process;
        process.start("dbus-send", QStringList{"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                               "/org/freedesktop/secrets"} +
                                       arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    static void lockKeyring() {
        const QString alias = dbusSend({"org.freedesktop.Secret.Service.ReadAlias", "string:default"});
        const QRegularExpressionMatch collection = QRegularExpression("object path \"([^\"]+)\"").match(alias);
        ASSERT_TRUE(collection.hasMatch()) << alias.toStdString();
        dbusSend({"org.freedesktop.Secret.Service.Lock", "array:objpath:" + collection.captured(1)});
    }

    QString path = SettingsTestAccess::filePath();
    KeyStoreSecretStore keyStore;
    SecretServiceStore keyring{"Zelk"};
};

TEST_F(SecretServiceKeyringTest, ThePasswordGoesToTheKeyringAndALaterLaunchReadsItThere) {
    {
        auto settings = launch();
        EXPECT_EQ(settings->password(), "");
        settings->setPassword("keyring-pass");
    }
    QString value;
    ASSERT_EQ(keyring.find(passwordTag, value), SecretStore::StatusSuccess);
    EXPECT_EQ(value, "keyring-pass");
    EXPECT_EQ(keyStore.find(passwordTag, value), SecretStore::StatusItemNotFound);

    FallbackSecretStore* store = nullptr;
    auto settings = launch(&store);
    EXPECT_EQ(settings->password(), "keyring-pass");
    settings->setPassword("");
    ASSERT_EQ(keyring.find(passwordTag, value), SecretStore::StatusSuccess);
    EXPECT_EQ(value, "");
    EXPECT_FALSE(store->usesKeyStore());
}

TEST_F(SecretServiceKeyringTest, AnItemLeftInTheKeyStoreIsReadAndMovesToTheKeyringOnTheNextWrite) {
    ASSERT_EQ(keyStore.add(passwordTag, "left-behind"), SecretStore::StatusSuccess);
    auto settings = launch();
    EXPECT_EQ(settings->password(), "left-behind");
    settings->setPassword("moved");
    QString value;
    ASSERT_EQ(keyring.find(passwordTag, value), SecretStore::StatusSuccess);
    EXPECT_EQ(value, "moved");
    EXPECT_EQ(keyStore.find(passwordTag, value), SecretStore::StatusItemNotFound);
}

TEST_F(SecretServiceKeyringTest, ALockedKeyringLeavesTheKeyStoreToServeForTheRestOfTheProcess) {
    lockKeyring();
    FallbackSecretStore* store = nullptr;
    auto settings = launch(&store);
    QElapsedTimer timer;
    timer.start();
    settings->setPassword("while-locked");
    settings->setTwitterPassword("twitter-while-locked");
    // At most one wait for the keyring, never one per call.
    EXPECT_LT(timer.elapsed(), SecretServiceStore::defaultTimeoutMilliseconds + 5000);
    EXPECT_TRUE(store->usesKeyStore());

    QString value;
    ASSERT_EQ(keyStore.find(passwordTag, value), SecretStore::StatusSuccess);
    EXPECT_EQ(value, "while-locked");
    ASSERT_EQ(keyStore.find(Settings::TwitterPasswordTag, value), SecretStore::StatusSuccess);
    EXPECT_EQ(value, "twitter-while-locked");
    EXPECT_EQ(launch()->password(), "while-locked");
}

} // namespace
