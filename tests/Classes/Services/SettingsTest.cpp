#include "Classes/Services/Settings.h"

#include "Classes/Services/FallbackSecretStore.h"
#include "Classes/Services/KeyStoreSecretStore.h"
#include "Classes/Services/SecretServiceStore.h"
#include "tests/Classes/Services/FakeSecretStore.h"
#include "tests/Classes/Services/SettingsTestAccess.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/support/CLogCapture.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QJsonObject fileObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QJsonObject();
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes raw values into the settings file, as an older or foreign writer would have.
void writeFile(const QString& path, const QJsonObject& object) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).absolutePath());
    }
    std::unique_ptr<Settings> launch() {
        return SettingsTestAccess::make(path, std::make_unique<SharedSecretStore>(secrets));
    }

    QString path = SettingsTestAccess::filePath();
    FakeSecretStore secrets;
};

TEST_F(SettingsTest, AFirstLaunchReadsTheRegisteredDefaults) {
    auto settings = launch();
    struct Case {
        const char* key;
        std::function<QVariant(Settings&)> read;
        QVariant expected;
    };
    const Case cases[] = {
        {"lastRunVersion", [](Settings& s) { return QVariant(s.lastRunVersion()); }, QString("")},
        {"signInType", [](Settings& s) { return QVariant(s.signinType()); }, Settings::SignInTypeZelk},
        {"username", [](Settings& s) { return QVariant(s.username()); }, QString("")},
        {"channel", [](Settings& s) { return QVariant(s.channel()); }, 100},
        {"disableAutoLock", [](Settings& s) { return QVariant(s.disableAutoLock()); }, false},
        {"invisible", [](Settings& s) { return QVariant(s.invisibleMode()); }, false},
        {"TipsFirstTime", [](Settings& s) { return QVariant(s.tipsFirstTime()); }, true},
        {"ShowTips", [](Settings& s) { return QVariant(s.showTipsOnStartup()); }, true},
        {"BackgroundingEnabled", [](Settings& s) { return QVariant(s.backgroundingEnabled()); }, true},
        {"FirstRun", [](Settings& s) { return QVariant(s.installationFirstRun()); }, true},
        {"BackgroundNotifications", [](Settings& s) { return QVariant(s.backgroundNotifications()); }, true},
        {"SquelchSound", [](Settings& s) { return QVariant(s.squelchSound()); }, true},
        {"StickyButton", [](Settings& s) { return QVariant(s.stickyButton()); }, false},
        {"LastFriendsCount", [](Settings& s) { return QVariant(s.friendsLastFriendsCount()); }, -1},
        {"LastPendingCount", [](Settings& s) { return QVariant(s.friendsLastPendingCount()); }, -1},
        {"ViewOfflineFriends", [](Settings& s) { return QVariant(s.friendsViewOffline()); }, true},
        {"volumeBoost", [](Settings& s) { return QVariant(s.volumeBoost()); }, 1.0f},
        {"twitterUsername", [](Settings& s) { return QVariant(s.twitterUsername().isNull()); }, true},
        {"FBExpirationDateKey", [](Settings& s) { return QVariant(s.facebookAccessTokenExpiryDate().isValid()); },
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.read(*settings), c.expected) << c.key;
    }
    ASSERT_TRUE(settings->ignoreList().has_value());
    EXPECT_TRUE(settings->ignoreList()->isEmpty());
    const ParticipantDndStatus dnd = settings->DNDStatus();
    EXPECT_TRUE(dnd.has_public_dnd() && dnd.has_whisper_dnd());
    EXPECT_EQ(dnd.public_dnd(), DND_PUBLIC_MUTE_NONE);
    EXPECT_EQ(dnd.whisper_dnd(), DND_WHISPER_MUTE_NONE);
    // Defaults are not written: the file holds nothing yet.
    EXPECT_TRUE(fileObject(path).isEmpty());
    // The in-memory values start empty.
    EXPECT_TRUE(settings->apnsToken().isNull());
    EXPECT_FALSE(settings->registeredApnsTokenWithServer());
    EXPECT_TRUE(settings->autoPilot().isEmpty());
}

// The program's first start leaves every key with its default in the file, for a user to edit;
// a file that already holds a key is left as it is.
TEST_F(SettingsTest, TheFirstStartWritesEveryDefaultAndALaterOneNothing) {
    {
        auto settings = launch();
        ASSERT_TRUE(settings->writeDefaultsOnFirstStart());
        EXPECT_FALSE(settings->writeDefaultsOnFirstStart()) << "the file holds its keys now";
    }
    const QJsonObject written = fileObject(path);
    for (const auto& [key, value] : Settings::registeredDefaults()) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(written.contains(key));
        EXPECT_EQ(written.value(key), QJsonValue::fromVariant(value));
    }
    EXPECT_EQ(written.size(), Settings::registeredDefaults().size());
    EXPECT_EQ(written.value("ControlHost").toString(), "control.gandry.com");
    EXPECT_EQ(written.value("ControlPort").toInt(), 1250);

    auto settings = launch();
    EXPECT_EQ(settings->channel(), 100);
    EXPECT_EQ(settings->controlPort(), 1250);
    EXPECT_TRUE(settings->ignoreList().has_value());
    EXPECT_EQ(settings->DNDStatus().whisper_dnd(), DND_WHISPER_MUTE_NONE);

    writeFile(path, QJsonObject{{"ControlHost", "localhost"}});
    auto edited = launch();
    EXPECT_FALSE(edited->writeDefaultsOnFirstStart());
    EXPECT_EQ(fileObject(path).size(), 1);
    EXPECT_EQ(edited->controlHost(), "localhost");
}

TEST_F(SettingsTest, WrittenValuesSurviveALaterLaunchWithTheirKinds) {
    {
        auto settings = launch();
        settings->setUsername("alice");
        settings->setChannel(4711);
        settings->setStickyButton(true);
        settings->setVolumeBoost(1.5f);
        settings->setIgnoreList({"bob"});
        settings->setFriendsLastFriendsCount(3);
        settings->setTwitterUsername("alice_t");
        settings->setFacebookAccessTokenExpiryDate(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
    }
    auto settings = launch();
    EXPECT_EQ(settings->username(), "alice");
    EXPECT_EQ(settings->channel(), 4711);
    EXPECT_TRUE(settings->stickyButton());
    EXPECT_FLOAT_EQ(settings->volumeBoost(), 1.5f);
    // A list of one name reads back as a list.
    EXPECT_EQ(settings->ignoreList(), QStringList{"bob"});
    EXPECT_EQ(settings->friendsLastFriendsCount(), 3);
    EXPECT_EQ(settings->twitterUsername(), "alice_t");
    EXPECT_EQ(settings->facebookAccessTokenExpiryDate(),
              QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));

    settings->setFacebookAccessTokenExpiryDate(QDateTime());
    settings->setTwitterUsername(QString());
    EXPECT_FALSE(fileObject(path).contains("FBExpirationDateKey"));
    EXPECT_FALSE(fileObject(path).contains("twitterUsername"));
}

TEST_F(SettingsTest, ValuesOfTheWrongKindReadAsTheirTypesEmptyValue) {
    writeFile(path, QJsonObject{{"channel", "not a number"},
                                {"IgnoreList", "bob"},
                                {"ShowTips", QJsonValue()},
                                {"LastFriendsCount", "12"}});
    auto settings = launch();
    EXPECT_EQ(settings->channel(), 0);
    EXPECT_FALSE(settings->ignoreList().has_value());
    EXPECT_FALSE(settings->showTipsOnStartup());
    EXPECT_EQ(settings->friendsLastFriendsCount(), 12);
}

TEST_F(SettingsTest, OnlyTheTwoSignInTypesAreKnown) {
    const struct {
        const char* stored;
        QString expected;
    } cases[] = {
        {"ZELK", Settings::SignInTypeZelk},
        {"FACEBOOK", Settings::SignInTypeFacebook},
        {"x", QString()},
        {"zelk", QString()},
        {"", QString()},
    };
    auto settings = launch();
    for (const auto& c : cases) {
        settings->setSigninType(c.stored);
        EXPECT_EQ(settings->signinType(), c.expected) << c.stored;
        EXPECT_EQ(settings->signinType().isNull(), c.expected.isNull()) << c.stored;
    }
}

TEST_F(SettingsTest, AStoredDndNumberReadsAsBothOffAndIsStoredBackAsTheDictionary) {
    for (const bool readFirst : {true, false}) {
        writeFile(path, QJsonObject{{"DND", 3}});
        auto settings = launch();
        if (readFirst) {
            const ParticipantDndStatus status = settings->DNDStatus();
            EXPECT_EQ(status.public_dnd(), DND_PUBLIC_MUTE_NONE);
            EXPECT_EQ(status.whisper_dnd(), DND_WHISPER_MUTE_NONE);
            EXPECT_EQ(fileObject(path).value("DND").toObject(), (QJsonObject{{"PublicDND", 0}, {"WhisperDND", 0}}));
        } else {
            ParticipantDndStatus status;
            status.set_public_dnd(DND_PUBLIC_MUTE);
            settings->setDNDStatus(status);
            EXPECT_EQ(fileObject(path).value("DND").toObject(), (QJsonObject{{"PublicDND", 1}, {"WhisperDND", 0}}));
        }
    }
}

TEST_F(SettingsTest, ADndWriteChangesOnlyTheFieldsItCarries) {
    auto settings = launch();
    ParticipantDndStatus both;
    both.set_public_dnd(DND_PUBLIC_MUTE);
    both.set_whisper_dnd(DND_WHISPER_MUTE_FRIENDS);
    settings->setDNDStatus(both);

    ParticipantDndStatus whisperOnly;
    whisperOnly.set_whisper_dnd(DND_WHISPER_MUTE);
    settings->setDNDStatus(whisperOnly);
    EXPECT_EQ(fileObject(path).value("DND").toObject(), (QJsonObject{{"PublicDND", 1}, {"WhisperDND", 16}}));

    auto later = launch();
    const ParticipantDndStatus read = later->DNDStatus();
    EXPECT_EQ(read.public_dnd(), DND_PUBLIC_MUTE);
    EXPECT_EQ(read.whisper_dnd(), DND_WHISPER_MUTE);
}

TEST_F(SettingsTest, DndNumbersOutsideTheirEnumerationsReadAsOff) {
    writeFile(path, QJsonObject{{"DND", QJsonObject{{"PublicDND", 7}, {"WhisperDND", 3}}}});
    const ParticipantDndStatus read = launch()->DNDStatus();
    EXPECT_EQ(read.public_dnd(), DND_PUBLIC_MUTE_NONE);
    EXPECT_EQ(read.whisper_dnd(), DND_WHISPER_MUTE_NONE);
}

struct Counter {
    int fired = 0;
    void fire() { ++fired; }
};

TEST_F(SettingsTest, AOneOffEventFiresOnceUntilCleared) {
    auto settings = launch();
    Counter counter;
    EXPECT_TRUE(settings->setOneOffEventNamedFireTargetSelector("linkFacebookOnetime", &counter, &Counter::fire));
    EXPECT_FALSE(settings->setOneOffEventNamedFireTargetSelector("linkFacebookOnetime", &counter, &Counter::fire));
    EXPECT_EQ(counter.fired, 1);
    EXPECT_EQ(fileObject(path).value("events").toObject().value("linkFacebookOnetime").toInt(), 1);

    settings->clearEventNamed("linkFacebookOnetime");
    EXPECT_FALSE(fileObject(path).value("events").toObject().contains("linkFacebookOnetime"));
    EXPECT_TRUE(settings->setOneOffEventNamedFireTargetSelector("linkFacebookOnetime", &counter, &Counter::fire));
    EXPECT_FALSE(settings->setOneOffEventNamedFireTargetSelector("linkFacebookOnetime", &counter, &Counter::fire));
    EXPECT_EQ(counter.fired, 2);
}

TEST_F(SettingsTest, ACountedEventFiresOnlyOnTheCallThatReachesItsCount) {
    const struct {
        int fireCount;
        std::vector<bool> firedPerCall;
    } cases[] = {
        {1, {true, false, false, false}},
        {3, {false, false, true, false, false}},
    };
    for (const auto& c : cases) {
        auto settings = launch();
        settings->clearEventNamed("counted");
        Counter counter;
        for (std::size_t call = 0; call < c.firedPerCall.size(); ++call) {
            EXPECT_EQ(settings->incrementEventNamedFireOnCountTargetSelector("counted", c.fireCount, &counter,
                                                                             &Counter::fire),
                      c.firedPerCall[call])
                << "fire count " << c.fireCount << ", call " << call + 1;
        }
        EXPECT_EQ(counter.fired, 1) << "fire count " << c.fireCount;
        // The count survives a later launch.
        EXPECT_FALSE(launch()->incrementEventNamedFireOnCountTargetSelector("counted", c.fireCount, &counter,
                                                                            &Counter::fire));
    }
}

// Numbers a damaged or foreign settings file may hold, outside what they stand for: each reads
// as a value in its range before anything counts with it.
TEST_F(SettingsTest, NumbersOutsideTheirRangesReadAsValuesInRange) {
    const std::function<QVariant(Settings&)> boost = [](Settings& s) { return QVariant(double(s.volumeBoost())); };
    const std::function<QVariant(Settings&)> channel = [](Settings& s) { return QVariant(s.channel()); };
    const std::function<QVariant(Settings&)> port = [](Settings& s) { return QVariant(s.controlPort()); };
    const std::function<QVariant(Settings&)> friends = [](Settings& s) { return QVariant(s.friendsLastFriendsCount()); };
    const std::function<QVariant(Settings&)> pending = [](Settings& s) { return QVariant(s.friendsLastPendingCount()); };
    struct Case {
        const char* file;
        std::function<QVariant(Settings&)> read;
        QVariant expected;
    };
    const Case cases[] = {
        {R"({"volumeBoost": 1e39})", boost, 1.0},
        {R"({"volumeBoost": -1e39})", boost, 1.0},
        {R"({"volumeBoost": -0.5})", boost, 1.0},
        {R"({"volumeBoost": 4.5})", boost, 1.0},
        {R"({"volumeBoost": "loud"})", boost, 1.0},
        {R"({"volumeBoost": 2.5})", boost, 2.5},
        {R"({"volumeBoost": 0})", boost, 0.0},
        {R"({"channel": 1e300})", channel, 0},
        {R"({"channel": -1e300})", channel, 0},
        {R"({"channel": 4294967396})", channel, 0},
        {R"({"channel": -5})", channel, 0},
        {R"({"channel": 16777215})", channel, 0},
        {R"({"channel": "1e300"})", channel, 0},
        {R"({"channel": 16777214})", channel, 16777214},
        {R"({"ControlPort": 70000})", port, 1250},
        {R"({"ControlPort": 0})", port, 1250},
        {R"({"ControlPort": 1e19})", port, 1250},
        {R"({"ControlPort": 443})", port, 443},
        {R"({"LastFriendsCount": -2147483648})", friends, -1},
        {R"({"LastFriendsCount": 1e300})", friends, 0},
        {R"({"LastPendingCount": -7})", pending, -1},
        {R"({"LastPendingCount": 2147483647})", pending, 2147483647},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A file of its own for each case: files written within one clock tick may look unchanged.
        const QString casePath = SettingsTestAccess::filePath(QStringLiteral("numbers-%1.json").arg(++index));
        QFile file(casePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        auto settings = SettingsTestAccess::make(casePath, std::make_unique<SharedSecretStore>(secrets));
        EXPECT_EQ(c.read(*settings), c.expected);
    }
    // A count at the end of the range stays there.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"events": {"counted": 2147483647}})");
    file.close();
    auto settings = launch();
    Counter counter;
    EXPECT_FALSE(settings->incrementEventNamedFireOnCountTargetSelector("counted", 3, &counter, &Counter::fire));
    EXPECT_EQ(fileObject(path).value("events").toObject().value("counted").toInteger(), 2147483647);
}

TEST_F(SettingsTest, OnlyThePendingCountSetterLeavesItsValueUnwritten) {
    auto settings = launch();
    settings->setFriendsLastFriendsCount(6);
    settings->setFriendsLastPendingCount(5);
    // What another reader finds in the file before the event loop writes anything later.
    const QJsonObject stored = fileObject(path);
    EXPECT_EQ(stored.value("LastFriendsCount").toInt(), 6);
    EXPECT_FALSE(stored.contains("LastPendingCount"));
    EXPECT_EQ(settings->friendsLastPendingCount(), 5);
}

TEST_F(SettingsTest, APasswordIsWrittenOnlyWhenItChanges) {
    auto settings = launch();
    // No item yet: the reset value, nothing written.
    EXPECT_EQ(settings->password(), "");
    EXPECT_FALSE(settings->password().isNull());
    EXPECT_TRUE(secrets.writes().isEmpty());

    settings->setPassword("");
    EXPECT_TRUE(secrets.writes().isEmpty()) << "the unchanged empty password";
    settings->setPassword(QString());
    EXPECT_TRUE(secrets.writes().isEmpty()) << "null";

    settings->setPassword("s3cret");
    EXPECT_EQ(secrets.writes(), QStringList{"add"});
    EXPECT_EQ(secrets.items.value("Gandry.client.password"), "s3cret");
    settings->setPassword("s3cret");
    EXPECT_EQ(secrets.writes(), QStringList{"add"});

    settings->setPassword("");
    EXPECT_EQ(secrets.writes(), (QStringList{"add", "update"}));
    EXPECT_TRUE(secrets.items.contains("Gandry.client.password"));
    EXPECT_EQ(secrets.items.value("Gandry.client.password"), "");
    EXPECT_EQ(launch()->password(), "");
}

TEST_F(SettingsTest, ThirdPartySecretsLiveInSecretItemsAndNullRemovesThem) {
    auto settings = launch();
    EXPECT_TRUE(settings->twitterPassword().isNull());
    EXPECT_TRUE(settings->facebookAccessToken().isNull());
    settings->setTwitterPassword("tw-pass");
    settings->setFacebookAccessToken("fb-token");
    EXPECT_EQ(secrets.items.value(Settings::TwitterPasswordTag), "tw-pass");
    EXPECT_EQ(secrets.items.value(Settings::FacebookAccessTokenTag), "fb-token");
    EXPECT_EQ(launch()->twitterPassword(), "tw-pass");
    EXPECT_EQ(launch()->facebookAccessToken(), "fb-token");

    settings->setFacebookAccessToken(QString());
    settings->setTwitterPassword(QString());
    EXPECT_FALSE(secrets.items.contains(Settings::FacebookAccessTokenTag));
    EXPECT_FALSE(secrets.items.contains(Settings::TwitterPasswordTag));
    EXPECT_TRUE(launch()->facebookAccessToken().isNull());
}

TEST(SettingsStoreTest, WithoutASessionBusSecretsGoToTheKeyStoreAndNeverToTheFileOrTheLog) {
    const QString path = SettingsTestAccess::filePath("fallback.json");
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    TestSupport::CLogCapture output(STDOUT_FILENO);
    TestSupport::CLogCapture errors(STDERR_FILENO);
    auto makeStore = [] {
        return std::make_unique<FallbackSecretStore>(std::make_unique<SecretServiceStore>("Zelk"),
                                                     std::make_unique<KeyStoreSecretStore>());
    };
    {
        auto settings = SettingsTestAccess::make(path, makeStore());
        settings->setUsername("alice");
        settings->setPassword("pass-word-1");
        settings->setTwitterPassword("twitter-pass-2");
        settings->setFacebookAccessToken("facebook-token-3");
    }
    // A later launch finds them in the key store, in private files.
    auto settings = SettingsTestAccess::make(path, makeStore());
    EXPECT_EQ(settings->password(), "pass-word-1");
    EXPECT_EQ(settings->twitterPassword(), "twitter-pass-2");
    EXPECT_EQ(settings->facebookAccessToken(), "facebook-token-3");
    QString value;
    KeyStoreSecretStore keyStore;
    EXPECT_EQ(keyStore.find("Gandry.client.password", value), SecretStore::StatusSuccess);
    EXPECT_EQ(value, "pass-word-1");

    const QByteArray file = fileBytes(path);
    const std::string log = output.text() + errors.text();
    EXPECT_TRUE(file.contains("alice"));
    for (const char* secret : {"pass-word-1", "twitter-pass-2", "facebook-token-3"}) {
        EXPECT_FALSE(file.contains(secret)) << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST(SettingsStoreTest, TheSharedInstanceIsOneAndUsesTheConfigurationFolder) {
    Settings& first = Settings::sharedSettings();
    EXPECT_EQ(&first, &Settings::sharedSettings());
    EXPECT_EQ(first.fileName(), QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/zelk/settings.json");
    first.autoPilot().insert("kAutoPilotSignIn", true);
    EXPECT_TRUE(Settings::sharedSettings().autoPilot().value("kAutoPilotSignIn").toBool());
}

// The file holds the user name and the device's identifier: it and its folder are the user's
// alone, whether the app makes them or finds them open to others from an older run, and they
// stay so through later saves.
TEST(SettingsFileTest, TheFileAndItsFolderAreTheUsersAlone) {
    struct Case {
        const char* name;
        bool existing;
    };
    for (const Case& test : {Case{"made by the app", false}, Case{"left open by an older run", true}}) {
        SCOPED_TRACE(test.name);
        TestSupport::CTemporaryFolder root;
        const QString folder = QString::fromStdString(root.path()) + "/config/zelk";
        const QString path = folder + "/settings.json";
        if (test.existing) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            writeFile(path, QJsonObject{{"username", "alice"}});
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
        FakeSecretStore secrets;
        auto settings = SettingsTestAccess::make(path, std::make_unique<SharedSecretStore>(secrets));
        const auto mode = [](const QString& name) {
            struct stat info {};
            return ::stat(QFile::encodeName(name).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
        };
        EXPECT_EQ(mode(folder), 0700u);
        EXPECT_EQ(mode(path), 0600u);
        EXPECT_EQ(settings->username(), test.existing ? "alice" : "");
        settings->setUsername("bob");
        settings->setChannel(321);
        EXPECT_EQ(mode(path), 0600u);
        EXPECT_EQ(fileObject(path).value("username").toString(), "bob");
        if (!test.existing) {
            EXPECT_EQ(mode(QString::fromStdString(root.path()) + "/config"), 0700u);
        }
    }
}

// A file that does not hold a JSON object is said in the log (without its content) and read as
// the defaults; the next write replaces it with a sound one.
TEST(SettingsFileTest, AnUnreadableFileIsLoggedAndTheDefaultsTakeItsPlace) {
    const QByteArray contents[] = {"{\"username\": \"alice\", \"channel\": 7", "[1, 2, 3]", "\xff\xfe garbage"};
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.toStdString());
        TestSupport::CTemporaryFolder root;
        const QString path = QString::fromStdString(root.path()) + "/settings.json";
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        FakeSecretStore secrets;
        TestSupport::CLogCapture log(STDERR_FILENO);
        auto settings = SettingsTestAccess::make(path, std::make_unique<SharedSecretStore>(secrets));
        EXPECT_NE(log.text().find(path.toStdString() + " is not a JSON object; the defaults are used"),
                  std::string::npos)
            << log.text();
        EXPECT_EQ(log.text().find("garbage"), std::string::npos);
        EXPECT_EQ(settings->username(), "");
        EXPECT_EQ(settings->channel(), 100);
        settings->setChannel(55);
        EXPECT_EQ(fileObject(path), (QJsonObject{{"channel", 55}}));
    }
}

} // namespace
