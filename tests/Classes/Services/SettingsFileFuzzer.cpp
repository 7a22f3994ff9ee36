// The settings file as the app finds it at start: any bytes, or a JSON object of the store's
// keys holding values of any type and size, read through every getter the app uses. Whatever
// the file holds, each getter answers a value of its type (numbers in range, no undefined
// arithmetic) and the store can be written again.

#include "Classes/Services/Settings.h"
#include "tests/Classes/Services/FakeSecretStore.h"
#include "tests/Classes/Services/SettingsTestAccess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// The keys of the file, as the store writes them.
const char* const keys[] = {
    "lastRunVersion", "signInType", "username", "channel", "disableAutoLock", "invisible", "DND", "IgnoreList",
    "TipsFirstTime", "ShowTips", "BackgroundingEnabled", "FirstRun", "BackgroundNotifications", "SquelchSound",
    "StickyButton", "LastFriendsCount", "LastPendingCount", "ViewOfflineFriends", "events", "volumeBoost",
    "WebAPIBase", "WebAPICAFile", "SupportCenterURL", "ControlHost", "ControlPort", "ControlCAFile",
    "ApplicationId", "UpgradePage", "SupportAddress", "DeviceIdentifier", "twitterUsername", "FBExpirationDateKey",
    "FacebookAppID", "FacebookGraphBase", "FacebookRESTBase", "FacebookDialogBase", "WebSite", "ShortWebSite",
    "TwitterAccessTokenURL", "TwitterStatusUpdateURL", "TwitterFollowURL", "TwitterConsumerKey",
    "TwitterConsumerSecret", "CustomTalkButton", "PublicDND", "WhisperDND"};

// Numbers a file may hold where the app expects small ones.
const double edgeNumbers[] = {0, -1, 1.5, 2147483647.0, 2147483648.0, -2147483649.0, 1e19, -1e19, 1e39, -1e39,
                              1e300, std::numeric_limits<double>::min(), 4294967295.0, 65536, 65535};

QJsonValue value(FuzzedDataProvider& input, int depth) {
    switch (input.ConsumeIntegralInRange<int>(0, depth > 0 ? 5 : 3)) {
    case 0:
        return input.ConsumeBool();
    case 1:
        return input.ConsumeBool() ? input.PickValueInArray(edgeNumbers) : input.ConsumeFloatingPoint<double>();
    case 2:
        return QString::fromStdString(input.ConsumeRandomLengthString(64));
    case 3:
        return QJsonValue();
    case 4: {
        QJsonArray array;
        for (int count = input.ConsumeIntegralInRange<int>(0, 4); count > 0; --count) {
            array.append(value(input, depth - 1));
        }
        return array;
    }
    default: {
        QJsonObject object;
        for (int count = input.ConsumeIntegralInRange<int>(0, 4); count > 0; --count) {
            object.insert(input.ConsumeBool() ? QString::fromLatin1(input.PickValueInArray(keys))
                                              : QString::fromStdString(input.ConsumeRandomLengthString(8)),
                          value(input, depth - 1));
        }
        return object;
    }
    }
}

QByteArray fileContent(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) {
        const std::string bytes = input.ConsumeRemainingBytesAsString();
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    QJsonObject object;
    for (int count = input.ConsumeIntegralInRange<int>(0, 12); count > 0 && input.remaining_bytes() > 0; --count) {
        object.insert(QString::fromLatin1(input.PickValueInArray(keys)), value(input, 2));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::unique_ptr<QTemporaryDir>& folder() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void readEverything(Settings& settings) {
    settings.lastRunVersion();
    settings.signinType();
    settings.username();
    settings.channel();
    settings.disableAutoLock();
    settings.invisibleMode();
    settings.DNDStatus();
    settings.ignoreList();
    settings.tipsFirstTime();
    settings.showTipsOnStartup();
    settings.backgroundingEnabled();
    settings.installationFirstRun();
    settings.backgroundNotifications();
    settings.squelchSound();
    settings.stickyButton();
    settings.friendsLastFriendsCount();
    settings.friendsLastPendingCount();
    settings.friendsViewOffline();
    settings.volumeBoost();
    settings.webAPIBase();
    settings.webAPICAFile();
    settings.supportCenterURL();
    settings.facebookAppID();
    settings.facebookGraphBase();
    settings.facebookRESTBase();
    settings.facebookDialogBase();
    settings.webSite();
    settings.shortWebSite();
    settings.twitterAccessTokenURL();
    settings.twitterStatusUpdateURL();
    settings.twitterFollowURL();
    settings.twitterConsumerKey();
    settings.twitterConsumerSecret();
    settings.controlHost();
    settings.controlPort();
    settings.controlCAFile();
    settings.applicationId();
    settings.upgradePage();
    settings.supportAddress();
    settings.deviceIdentifier();
    settings.twitterUsername();
    settings.twitterPassword();
    settings.facebookAccessToken();
    settings.facebookAccessTokenExpiryDate();
    settings.customTalkButton();
    settings.password();
    bool fired = false;
    settings.incrementEventNamed(QStringLiteral("fuzz"), 3, [&fired] { fired = true; });
    settings.setOneOffEventNamed(QStringLiteral("fuzzOnce"), [&fired] { fired = true; });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    folder() = std::make_unique<QTemporaryDir>();
    if (!folder()->isValid()) {
        std::abort();
    }
    std::atexit([] { folder().reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Another file than the last ones each time: the store keeps what it read of a file it has
    // seen, as long as the file looks the same.
    static unsigned run = 0;
    const QString path = folder()->filePath(QStringLiteral("settings-%1.json").arg(++run % 64));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::abort();
        }
        file.write(fileContent(input));
    }
    {
        std::unique_ptr<Settings> settings = SettingsTestAccess::make(path, std::make_unique<FakeSecretStore>());
        readEverything(*settings);
        // What was read is written back as the app does on its next change.
        settings->setChannel(settings->channel());
    }
    QFile::remove(path);
    return 0;
}
