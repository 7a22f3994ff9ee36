#include "Classes/Services/Settings.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/FallbackSecretStore.h"
#include "Classes/Services/KeyStoreSecretStore.h"
#include "Classes/Services/KeychainWrapper.h"
#include "Classes/Services/SecretServiceStore.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

const QString Settings::SignInTypeZelk = QStringLiteral("ZELK");
const QString Settings::SignInTypeFacebook = QStringLiteral("FACEBOOK");

const QString Settings::LastRunVersionKey = QStringLiteral("lastRunVersion");
const QString Settings::SignInTypeKey = QStringLiteral("signInType");
const QString Settings::UsernameKey = QStringLiteral("username");
const QString Settings::ChannelKey = QStringLiteral("channel");
const QString Settings::DisableAutoLockKey = QStringLiteral("disableAutoLock");
const QString Settings::InvisibleKey = QStringLiteral("invisible");
const QString Settings::DNDKey = QStringLiteral("DND");
const QString Settings::IgnoreListKey = QStringLiteral("IgnoreList");
const QString Settings::TipsFirstTimeKey = QStringLiteral("TipsFirstTime");
const QString Settings::ShowTipsKey = QStringLiteral("ShowTips");
const QString Settings::BackgroundingEnabledKey = QStringLiteral("BackgroundingEnabled");
const QString Settings::FirstRunKey = QStringLiteral("FirstRun");
const QString Settings::BackgroundNotificationsKey = QStringLiteral("BackgroundNotifications");
const QString Settings::SquelchSoundKey = QStringLiteral("SquelchSound");
const QString Settings::StickyButtonKey = QStringLiteral("StickyButton");
const QString Settings::LastFriendsCountKey = QStringLiteral("LastFriendsCount");
const QString Settings::LastPendingCountKey = QStringLiteral("LastPendingCount");
const QString Settings::ViewOfflineFriendsKey = QStringLiteral("ViewOfflineFriends");
const QString Settings::EventsKey = QStringLiteral("events");
const QString Settings::VolumeBoostKey = QStringLiteral("volumeBoost");
const QString Settings::WebAPIBaseKey = QStringLiteral("WebAPIBase");
const QString Settings::WebAPICAFileKey = QStringLiteral("WebAPICAFile");
const QString Settings::SupportCenterURLKey = QStringLiteral("SupportCenterURL");
const QString Settings::ControlHostKey = QStringLiteral("ControlHost");
const QString Settings::ControlPortKey = QStringLiteral("ControlPort");
const QString Settings::ControlCAFileKey = QStringLiteral("ControlCAFile");
const QString Settings::ApplicationIdKey = QStringLiteral("ApplicationId");
const QString Settings::UpgradePageKey = QStringLiteral("UpgradePage");
const QString Settings::SupportAddressKey = QStringLiteral("SupportAddress");
const QString Settings::DeviceIdentifierKey = QStringLiteral("DeviceIdentifier");
const QString Settings::TwitterUsernameKey = QStringLiteral("twitterUsername");
const QString Settings::FBExpirationDateKey = QStringLiteral("FBExpirationDateKey");
const QString Settings::FacebookAppIDKey = QStringLiteral("FacebookAppID");
const QString Settings::FacebookGraphBaseKey = QStringLiteral("FacebookGraphBase");
const QString Settings::FacebookRESTBaseKey = QStringLiteral("FacebookRESTBase");
const QString Settings::FacebookDialogBaseKey = QStringLiteral("FacebookDialogBase");
const QString Settings::WebSiteKey = QStringLiteral("WebSite");
const QString Settings::ShortWebSiteKey = QStringLiteral("ShortWebSite");
const QString Settings::TwitterAccessTokenURLKey = QStringLiteral("TwitterAccessTokenURL");
const QString Settings::TwitterStatusUpdateURLKey = QStringLiteral("TwitterStatusUpdateURL");
const QString Settings::TwitterFollowURLKey = QStringLiteral("TwitterFollowURL");
const QString Settings::TwitterConsumerKeyKey = QStringLiteral("TwitterConsumerKey");
const QString Settings::TwitterConsumerSecretKey = QStringLiteral("TwitterConsumerSecret");
const QString Settings::CustomTalkButtonKey = QStringLiteral("CustomTalkButton");
const QString Settings::PublicDNDKey = QStringLiteral("PublicDND");
const QString Settings::WhisperDNDKey = QStringLiteral("WhisperDND");
const QByteArray Settings::TwitterPasswordTag = QByteArrayLiteral("Gandry.client.twitterPassword");
const QByteArray Settings::FacebookAccessTokenTag = QByteArrayLiteral("Gandry.client.facebookAccessToken");

namespace {

// The settings file is JSON, so that every value reads back with the kind it was written as
// (a number, a dictionary, a list of one name).
bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray content = device.readAll();
    if (content.trimmed().isEmpty()) {
        return true;
    }
    const QJsonDocument document = QJsonDocument::fromJson(content);
    if (!document.isObject()) {
        return false;
    }
    const QVariantMap values = document.object().toVariantMap();
    for (auto entry = values.begin(); entry != values.end(); ++entry) {
        map.insert(entry.key(), entry.value());
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        object.insert(entry.key(), QJsonValue::fromVariant(entry.value()));
    }
    const QByteArray content = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(content) == content.size();
}

QSettings::Format jsonFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

// The file holds the user name and the device's identifier: its folder is the user's alone
// (0700, each missing level made so), and the file is 0600 from its first byte; an older
// folder or file open to others is closed. Saves keep the file's mode.
void makePrivate(const QString& filePath) {
    const QByteArray file = QFile::encodeName(QFileInfo(filePath).absoluteFilePath());
    const QByteArray folder = file.left(file.lastIndexOf('/'));
    for (qsizetype slash = folder.indexOf('/', 1); slash != -1; slash = folder.indexOf('/', slash + 1)) {
        ::mkdir(folder.left(slash).constData(), 0700);
    }
    struct stat info {};
    if (::mkdir(folder.constData(), 0700) != 0 && ::lstat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0700) {
        ::chmod(folder.constData(), 0700);
    }
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
               (info.st_mode & 07777) != 0600) {
        ::chmod(file.constData(), 0600);
    }
}

QString defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zelk/settings.json");
}

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A stored number as an int; 0 when it is none or lies outside the range of an int (the
// conversion would not be defined for it).
int integerOf(const QVariant& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
        return 0;
    }
    const int integer = value.toInt(&ok);
    return ok ? integer : 0;
}

// The stored number when it lies within the range, else the fallback.
int integerWithin(const QVariant& value, int minimum, int maximum, int fallback) {
    const int number = integerOf(value);
    return number >= minimum && number <= maximum ? number : fallback;
}

QVariantMap emptyDND() {
    return QVariantMap{{Settings::PublicDNDKey, 0}, {Settings::WhisperDNDKey, 0}};
}

} // namespace

const QList<QPair<QString, QVariant>>& Settings::registeredDefaults() {
    static const QList<QPair<QString, QVariant>> defaults = {
        {LastRunVersionKey, QString("")},
        {SignInTypeKey, SignInTypeZelk},
        {UsernameKey, QString("")},
        {ChannelKey, 100},
        {DisableAutoLockKey, false},
        {InvisibleKey, false},
        {DNDKey, emptyDND()},
        {IgnoreListKey, QStringList()},
        {TipsFirstTimeKey, true},
        {ShowTipsKey, true},
        {BackgroundingEnabledKey, true},
        {FirstRunKey, true},
        {BackgroundNotificationsKey, true},
        {SquelchSoundKey, true},
        {StickyButtonKey, false},
        {LastFriendsCountKey, -1},
        {LastPendingCountKey, -1},
        {ViewOfflineFriendsKey, true},
        {EventsKey, QVariantMap()},
        {VolumeBoostKey, 1.0f},
        {WebAPIBaseKey, QStringLiteral("https://www.gandry.com/zelk_app")},
        {WebAPICAFileKey, QString("")},
        {SupportCenterURLKey, QStringLiteral("https://zelk.me/support")},
        {FacebookAppIDKey, QStringLiteral("151246801570253")},
        {FacebookGraphBaseKey, QStringLiteral("https://graph.facebook.com")},
        {FacebookRESTBaseKey, QStringLiteral("https://api.facebook.com")},
        {FacebookDialogBaseKey, QStringLiteral("https://m.facebook.com")},
        {WebSiteKey, QStringLiteral("https://www.gandry.com")},
        {ShortWebSiteKey, QStringLiteral("https://zelk.me")},
        {TwitterAccessTokenURLKey, QStringLiteral("https://api.twitter.com/oauth/access_token")},
        {TwitterStatusUpdateURLKey, QStringLiteral("https://api.twitter.com/1.1/statuses/update.json")},
        {TwitterFollowURLKey, QStringLiteral("https://api.twitter.com/1.1/friendships/create.json")},
        {TwitterConsumerKeyKey, QString("")},
        {TwitterConsumerSecretKey, QString("")},
        {ControlHostKey, QStringLiteral("control.gandry.com")},
        {ControlPortKey, 1250},
        {ControlCAFileKey, QString("")},
        {ApplicationIdKey, QStringLiteral("com.orvane.zelk")},
        {UpgradePageKey, QStringLiteral("https://zelk.me/upgrade")},
        {SupportAddressKey, QStringLiteral("support@zelk.me")},
    };
    return defaults;
}

Settings& Settings::sharedSettings() {
    // Made once, under the lock of the static's initialisation, and never destroyed.
    static Settings* const instance = new Settings(
        defaultFilePath(), std::make_unique<FallbackSecretStore>(
                               std::make_unique<SecretServiceStore>(KeychainWrapper::itemLabel),
                               std::make_unique<KeyStoreSecretStore>()));
    return *instance;
}

Settings::Settings(const QString& filePath, std::unique_ptr<SecretStore> secrets)
    : secrets(std::move(secrets)) {
    makePrivate(filePath);
    store = std::make_unique<QSettings>(filePath, jsonFormat());
    if (store->status() != QSettings::NoError) {
        // The next write replaces the file with what the app then holds.
        appLog(QStringLiteral("Settings: ") + filePath +
               (store->status() == QSettings::FormatError ? QStringLiteral(" is not a JSON object")
                                                          : QStringLiteral(" cannot be read")) +
               QStringLiteral("; the defaults are used in its place"));
    }
    twitterPasswordItem = std::make_unique<StoredSecret>(*this->secrets, TwitterPasswordTag);
    facebookAccessTokenItem = std::make_unique<StoredSecret>(*this->secrets, FacebookAccessTokenTag);
}

Settings::~Settings() = default;

QString Settings::fileName() const {
    return store->fileName();
}

bool Settings::writeDefaultsOnFirstStart() {
    if (store->status() != QSettings::NoError || !store->allKeys().isEmpty()) {
        return false;
    }
    for (const auto& [key, value] : registeredDefaults()) {
        store->setValue(key, value);
    }
    store->sync();
    return store->status() == QSettings::NoError;
}

QVariant Settings::objectValue(const QString& key) const {
    const QVariant stored = store->value(key);
    if (stored.isValid()) {
        return stored;
    }
    for (const auto& [name, value] : registeredDefaults()) {
        if (name == key) {
            return value;
        }
    }
    return QVariant();
}

QString Settings::stringValue(const QString& key) const {
    const QVariant value = objectValue(key);
    if (value.typeId() == QMetaType::QString || isNumber(value)) {
        return value.toString();
    }
    return QString();
}

int Settings::integerValue(const QString& key) const {
    return integerOf(objectValue(key));
}

bool Settings::booleanValue(const QString& key) const {
    const QVariant value = objectValue(key);
    if (isNumber(value)) {
        return value.toDouble() != 0.0;
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("yes") || text == QLatin1String("true") || text.toInt() != 0;
    }
    return false;
}

void Settings::write(const QString& key, const QVariant& value, bool synchronise) {
    store->setValue(key, value);
    if (synchronise) {
        store->sync();
    }
}

QString Settings::lastRunVersion() const { return stringValue(LastRunVersionKey); }
void Settings::setLastRunVersion(const QString& value) { write(LastRunVersionKey, value); }

QString Settings::signinType() const {
    const QVariant value = objectValue(SignInTypeKey);
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == SignInTypeZelk) {
            return SignInTypeZelk;
        }
        if (value.toString() == SignInTypeFacebook) {
            return SignInTypeFacebook;
        }
    }
    return QString();
}
void Settings::setSigninType(const QString& value) { write(SignInTypeKey, value); }

QString Settings::username() const { return stringValue(UsernameKey); }
void Settings::setUsername(const QString& value) { write(UsernameKey, value); }
int Settings::channel() const { return integerWithin(objectValue(ChannelKey), 0, MaximumFrequency, 0); }
void Settings::setChannel(int value) { write(ChannelKey, value); }
bool Settings::disableAutoLock() const { return booleanValue(DisableAutoLockKey); }
void Settings::setDisableAutoLock(bool value) { write(DisableAutoLockKey, value); }
bool Settings::invisibleMode() const { return booleanValue(InvisibleKey); }
void Settings::setInvisibleMode(bool value) { write(InvisibleKey, value); }

QVariantMap Settings::migratedDND() {
    const QVariant value = objectValue(DNDKey);
    if (isNumber(value)) {
        // The older format: one number. It becomes the dictionary, both statuses off.
        store->remove(DNDKey);
        write(DNDKey, emptyDND());
        return emptyDND();
    }
    // Anything but a dictionary holds no status.
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

ParticipantDndStatus Settings::DNDStatus() {
    const QVariantMap dnd = migratedDND();
    ParticipantDndStatus status;
    // Numbers that are no value of their enumeration read as the first value.
    const int publicDnd = integerOf(dnd.value(PublicDNDKey));
    status.set_public_dnd(ParticipantPublicDndStatus_IsValid(publicDnd)
                              ? static_cast<ParticipantPublicDndStatus>(publicDnd)
                              : DND_PUBLIC_MUTE_NONE);
    const int whisperDnd = integerOf(dnd.value(WhisperDNDKey));
    status.set_whisper_dnd(ParticipantWhisperDndStatus_IsValid(whisperDnd)
                               ? static_cast<ParticipantWhisperDndStatus>(whisperDnd)
                               : DND_WHISPER_MUTE_NONE);
    return status;
}

void Settings::setDNDStatus(const ParticipantDndStatus& status) {
    QVariantMap dnd = migratedDND();
    if (status.has_public_dnd()) {
        dnd.insert(PublicDNDKey, static_cast<int>(status.public_dnd()));
    }
    if (status.has_whisper_dnd()) {
        dnd.insert(WhisperDNDKey, static_cast<int>(status.whisper_dnd()));
    }
    write(DNDKey, dnd);
}

std::optional<QStringList> Settings::ignoreList() const {
    const QVariant value = objectValue(IgnoreListKey);
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        return value.toStringList();
    }
    return std::nullopt;
}
void Settings::setIgnoreList(const QStringList& value) { write(IgnoreListKey, value); }

bool Settings::tipsFirstTime() const { return booleanValue(TipsFirstTimeKey); }
void Settings::setTipsFirstTime(bool value) { write(TipsFirstTimeKey, value); }
bool Settings::showTipsOnStartup() const { return booleanValue(ShowTipsKey); }
void Settings::setShowTipsOnStartup(bool value) { write(ShowTipsKey, value); }
bool Settings::backgroundingEnabled() const { return booleanValue(BackgroundingEnabledKey); }
void Settings::setBackgroundingEnabled(bool value) { write(BackgroundingEnabledKey, value); }
bool Settings::installationFirstRun() const { return booleanValue(FirstRunKey); }
void Settings::setInstallationFirstRun(bool value) { write(FirstRunKey, value); }
bool Settings::backgroundNotifications() const { return booleanValue(BackgroundNotificationsKey); }
void Settings::setBackgroundNotifications(bool value) { write(BackgroundNotificationsKey, value); }
bool Settings::squelchSound() const { return booleanValue(SquelchSoundKey); }
void Settings::setSquelchSound(bool value) { write(SquelchSoundKey, value); }
bool Settings::stickyButton() const { return booleanValue(StickyButtonKey); }
void Settings::setStickyButton(bool value) { write(StickyButtonKey, value); }
int Settings::friendsLastFriendsCount() const { return std::max(-1, integerValue(LastFriendsCountKey)); }
void Settings::setFriendsLastFriendsCount(int value) { write(LastFriendsCountKey, value); }
int Settings::friendsLastPendingCount() const { return std::max(-1, integerValue(LastPendingCountKey)); }
void Settings::setFriendsLastPendingCount(int value) { write(LastPendingCountKey, value, false); }
bool Settings::friendsViewOffline() const { return booleanValue(ViewOfflineFriendsKey); }
void Settings::setFriendsViewOffline(bool value) { write(ViewOfflineFriendsKey, value); }
float Settings::volumeBoost() const {
    // Read wide, so that a number beyond a float's range is seen as such.
    bool ok = false;
    const double boost = objectValue(VolumeBoostKey).toDouble(&ok);
    return ok && std::isfinite(boost) && boost >= 0.0 && boost <= MaximumVolumeBoost ? static_cast<float>(boost)
                                                                                     : 1.0f;
}
void Settings::setVolumeBoost(float value) { write(VolumeBoostKey, value); }

QString Settings::webAPIBase() const { return stringValue(WebAPIBaseKey); }
void Settings::setWebAPIBase(const QString& value) { write(WebAPIBaseKey, value); }

QString Settings::webAPICAFile() const { return stringValue(WebAPICAFileKey); }
void Settings::setWebAPICAFile(const QString& value) { write(WebAPICAFileKey, value); }
QString Settings::supportCenterURL() const { return stringValue(SupportCenterURLKey); }
void Settings::setSupportCenterURL(const QString& value) { write(SupportCenterURLKey, value); }

QString Settings::facebookAppID() const { return stringValue(FacebookAppIDKey); }
void Settings::setFacebookAppID(const QString& value) { write(FacebookAppIDKey, value); }
QString Settings::facebookGraphBase() const { return stringValue(FacebookGraphBaseKey); }
void Settings::setFacebookGraphBase(const QString& value) { write(FacebookGraphBaseKey, value); }
QString Settings::facebookRESTBase() const { return stringValue(FacebookRESTBaseKey); }
void Settings::setFacebookRESTBase(const QString& value) { write(FacebookRESTBaseKey, value); }
QString Settings::facebookDialogBase() const { return stringValue(FacebookDialogBaseKey); }
void Settings::setFacebookDialogBase(const QString& value) { write(FacebookDialogBaseKey, value); }
QString Settings::webSite() const { return stringValue(WebSiteKey); }
void Settings::setWebSite(const QString& value) { write(WebSiteKey, value); }
QString Settings::shortWebSite() const { return stringValue(ShortWebSiteKey); }
void Settings::setShortWebSite(const QString& value) { write(ShortWebSiteKey, value); }

QString Settings::twitterAccessTokenURL() const { return stringValue(TwitterAccessTokenURLKey); }
void Settings::setTwitterAccessTokenURL(const QString& value) { write(TwitterAccessTokenURLKey, value); }
QString Settings::twitterStatusUpdateURL() const { return stringValue(TwitterStatusUpdateURLKey); }
void Settings::setTwitterStatusUpdateURL(const QString& value) { write(TwitterStatusUpdateURLKey, value); }
QString Settings::twitterFollowURL() const { return stringValue(TwitterFollowURLKey); }
void Settings::setTwitterFollowURL(const QString& value) { write(TwitterFollowURLKey, value); }
QString Settings::twitterConsumerKey() const { return stringValue(TwitterConsumerKeyKey); }
void Settings::setTwitterConsumerKey(const QString& value) { write(TwitterConsumerKeyKey, value); }
QString Settings::twitterConsumerSecret() const { return stringValue(TwitterConsumerSecretKey); }
void Settings::setTwitterConsumerSecret(const QString& value) { write(TwitterConsumerSecretKey, value); }
std::optional<QVariantMap> Settings::customTalkButton() const {
    const QVariant value = objectValue(CustomTalkButtonKey);
    if (value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return value.toMap();
}
void Settings::setCustomTalkButton(const QVariantMap& value) { write(CustomTalkButtonKey, value); }
QString Settings::controlHost() const { return stringValue(ControlHostKey); }
void Settings::setControlHost(const QString& value) { write(ControlHostKey, value); }
int Settings::controlPort() const { return integerWithin(objectValue(ControlPortKey), 1, 65535, 1250); }
void Settings::setControlPort(int value) { write(ControlPortKey, value); }
QString Settings::controlCAFile() const { return stringValue(ControlCAFileKey); }
void Settings::setControlCAFile(const QString& value) { write(ControlCAFileKey, value); }
QString Settings::applicationId() const { return stringValue(ApplicationIdKey); }
void Settings::setApplicationId(const QString& value) { write(ApplicationIdKey, value); }
QString Settings::upgradePage() const { return stringValue(UpgradePageKey); }
void Settings::setUpgradePage(const QString& value) { write(UpgradePageKey, value); }
QString Settings::supportAddress() const { return stringValue(SupportAddressKey); }
void Settings::setSupportAddress(const QString& value) { write(SupportAddressKey, value); }
QString Settings::deviceIdentifier() {
    QString identifier = stringValue(DeviceIdentifierKey);
    if (identifier.isEmpty()) {
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        write(DeviceIdentifierKey, identifier);
    }
    return identifier;
}

QString Settings::twitterUsername() const { return stringValue(TwitterUsernameKey); }
void Settings::setTwitterUsername(const QString& value) {
    if (value.isNull()) {
        store->remove(TwitterUsernameKey);
        store->sync();
    } else {
        write(TwitterUsernameKey, value);
    }
}

QString Settings::twitterPassword() { return twitterPasswordItem->value(); }
void Settings::setTwitterPassword(const QString& value) { twitterPasswordItem->setValue(value); }
QString Settings::facebookAccessToken() { return facebookAccessTokenItem->value(); }
void Settings::setFacebookAccessToken(const QString& value) { facebookAccessTokenItem->setValue(value); }

QDateTime Settings::facebookAccessTokenExpiryDate() const {
    const QVariant value = store->value(FBExpirationDateKey);
    if (value.typeId() == QMetaType::QDateTime) {
        return value.toDateTime();
    }
    if (value.typeId() != QMetaType::QString) {
        return QDateTime();
    }
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

void Settings::setFacebookAccessTokenExpiryDate(const QDateTime& value) {
    if (!value.isValid()) {
        store->remove(FBExpirationDateKey);
        store->sync();
        return;
    }
    write(FBExpirationDateKey, value.toUTC().toString(Qt::ISODateWithMs));
}

KeychainWrapper& Settings::keychainWrapper() {
    if (!keychain) {
        keychain = std::make_unique<KeychainWrapper>(*secrets);
    }
    return *keychain;
}

QString Settings::password() {
    return keychainWrapper().getKeychainObjectForKey(KeychainWrapper::ValueData);
}

void Settings::setPassword(const QString& value) {
    if (value.isNull()) {
        return;
    }
    keychainWrapper().setKeychainObjectForKey(value, KeychainWrapper::ValueData);
}

bool Settings::setOneOffEventNamed(const QString& name, const std::function<void()>& fire) {
    QVariantMap events = objectValue(EventsKey).toMap();
    if (events.contains(name)) {
        return false;
    }
    events.insert(name, 1);
    write(EventsKey, events);
    if (fire) {
        fire();
    }
    return true;
}

bool Settings::incrementEventNamed(const QString& name, int fireCount, const std::function<void()>& fire) {
    QVariantMap events = objectValue(EventsKey).toMap();
    int count = 1;
    if (events.contains(name)) {
        count = integerOf(events.value(name));
    } else {
        events.insert(name, 1);
    }
    bool fired = false;
    if (count == fireCount) {
        if (fire) {
            fire();
        }
        fired = true;
    }
    // A count read from the file may stand at the end of the range: it stays there.
    events.insert(name, count < std::numeric_limits<int>::max() ? count + 1 : count);
    write(EventsKey, events);
    return fired;
}

void Settings::clearEventNamed(const QString& name) {
    QVariantMap events = objectValue(EventsKey).toMap();
    events.remove(name);
    write(EventsKey, events);
}
