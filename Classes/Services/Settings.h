#pragma once

#include "ParticipantDndStatus.pb.h"

#include <QtCore/QDateTime>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class KeychainWrapper;
class SecretStore;
class StoredSecret;

// The app's one store of preferences and account state: a settings file in
// $XDG_CONFIG_HOME/zelk/ whose absent keys read as the registered defaults, the account
// password in a secret item, and three values that live only as long as the process. Used from
// the main thread.
class Settings {
public:
    // The two sign-in types; compare signinType() with them by text.
    static const QString SignInTypeZelk;
    static const QString SignInTypeFacebook;

    // The ranges of the stored numbers: a frequency is a 24-bit number below the one that means
    // none; the volume boost goes as far as the preferences' slider.
    static constexpr int MaximumFrequency = 0xfffffe;
    static constexpr float MaximumVolumeBoost = 4.0f;

    // Keys of the settings file.
    static const QString LastRunVersionKey;
    static const QString SignInTypeKey;
    static const QString UsernameKey;
    static const QString ChannelKey;
    static const QString DisableAutoLockKey;
    static const QString InvisibleKey;
    static const QString DNDKey;
    static const QString IgnoreListKey;
    static const QString TipsFirstTimeKey;
    static const QString ShowTipsKey;
    static const QString BackgroundingEnabledKey;
    static const QString FirstRunKey;
    static const QString BackgroundNotificationsKey;
    static const QString SquelchSoundKey;
    static const QString StickyButtonKey;
    static const QString LastFriendsCountKey;
    static const QString LastPendingCountKey;
    static const QString ViewOfflineFriendsKey;
    static const QString EventsKey;
    static const QString VolumeBoostKey;
    static const QString WebAPIBaseKey;
    static const QString WebAPICAFileKey;
    static const QString SupportCenterURLKey;
    // Configured values of the shell and the talk screen.
    static const QString ControlHostKey;
    static const QString ControlPortKey;
    static const QString ControlCAFileKey;
    static const QString ApplicationIdKey;
    static const QString UpgradePageKey;
    static const QString SupportAddressKey;
    static const QString DeviceIdentifierKey;
    static const QString TwitterUsernameKey;
    static const QString FBExpirationDateKey;
    // Keys of the Facebook client's configuration and of the maker's web sites.
    static const QString FacebookAppIDKey;
    static const QString FacebookGraphBaseKey;
    static const QString FacebookRESTBaseKey;
    static const QString FacebookDialogBaseKey;
    static const QString WebSiteKey;
    static const QString ShortWebSiteKey;
    // Keys of the Twitter client's configuration.
    static const QString TwitterAccessTokenURLKey;
    static const QString TwitterStatusUpdateURLKey;
    static const QString TwitterFollowURLKey;
    static const QString TwitterConsumerKeyKey;
    static const QString TwitterConsumerSecretKey;
    // Keys of the "DND" dictionary.
    static const QString PublicDNDKey;
    static const QString WhisperDNDKey;
    // Tags of the secret items that hold the third-party secrets.
    static const QByteArray TwitterPasswordTag;
    static const QByteArray FacebookAccessTokenTag;

    // The single instance, made on first use (which also registers the defaults).
    static Settings& sharedSettings();

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;
    ~Settings();

    // The registered defaults, in registration order.
    static const QList<QPair<QString, QVariant>>& registeredDefaults();

    QString lastRunVersion() const;
    void setLastRunVersion(const QString& value);
    // SignInTypeZelk, SignInTypeFacebook, or a null string for anything else.
    QString signinType() const;
    void setSigninType(const QString& value);
    QString username() const;
    void setUsername(const QString& value);
    // A frequency: 0 to MaximumFrequency; anything else stored reads as 0 (no number).
    int channel() const;
    void setChannel(int value);
    bool disableAutoLock() const;
    void setDisableAutoLock(bool value);
    bool invisibleMode() const;
    void setInvisibleMode(bool value);
    // Both fields set. A stored plain number (an older format) is replaced by the dictionary.
    ParticipantDndStatus DNDStatus();
    // Writes only the fields set in the status.
    void setDNDStatus(const ParticipantDndStatus& status);
    // Nothing when the key holds something other than a list.
    std::optional<QStringList> ignoreList() const;
    void setIgnoreList(const QStringList& value);
    bool tipsFirstTime() const;
    void setTipsFirstTime(bool value);
    bool showTipsOnStartup() const;
    void setShowTipsOnStartup(bool value);
    bool backgroundingEnabled() const;
    void setBackgroundingEnabled(bool value);
    bool installationFirstRun() const;
    void setInstallationFirstRun(bool value);
    bool backgroundNotifications() const;
    void setBackgroundNotifications(bool value);
    bool squelchSound() const;
    void setSquelchSound(bool value);
    bool stickyButton() const;
    void setStickyButton(bool value);
    // Counts: -1 (none seen yet) or more; a stored count below -1 reads as -1.
    int friendsLastFriendsCount() const;
    void setFriendsLastFriendsCount(int value);
    int friendsLastPendingCount() const;
    // Not synchronised: a kill right after may lose the value.
    void setFriendsLastPendingCount(int value);
    bool friendsViewOffline() const;
    void setFriendsViewOffline(bool value);
    // The players' gain: 0 to MaximumVolumeBoost; anything else stored (not a number, infinite,
    // out of range) reads as the default, 1.
    float volumeBoost() const;
    void setVolumeBoost(float value);
    // The web API's base address (HTTPS, up to and without the script paths), and the file of
    // the certificate authorities its certificate is checked against ("": the system store).
    QString webAPIBase() const;
    void setWebAPIBase(const QString& value);
    QString webAPICAFile() const;
    void setWebAPICAFile(const QString& value);
    // The maker's support centre, opened in the system browser from the support page.
    QString supportCenterURL() const;
    void setSupportCenterURL(const QString& value);

    // The Facebook application id and the HTTPS bases of Facebook's Graph, REST and dialog
    // addresses (without trailing slashes). Their certificates are checked as the web API's.
    QString facebookAppID() const;
    void setFacebookAppID(const QString& value);
    QString facebookGraphBase() const;
    void setFacebookGraphBase(const QString& value);
    QString facebookRESTBase() const;
    void setFacebookRESTBase(const QString& value);
    QString facebookDialogBase() const;
    void setFacebookDialogBase(const QString& value);
    // The maker's web site and its short host, opened in the system browser for the terms and
    // privacy pages (without trailing slashes).
    QString webSite() const;
    void setWebSite(const QString& value);
    QString shortWebSite() const;
    void setShortWebSite(const QString& value);

    // The Twitter client's addresses (HTTPS, checked as the web API's) and the app's OAuth
    // consumer key and secret, which no build carries: empty until configured.
    QString twitterAccessTokenURL() const;
    void setTwitterAccessTokenURL(const QString& value);
    QString twitterStatusUpdateURL() const;
    void setTwitterStatusUpdateURL(const QString& value);
    QString twitterFollowURL() const;
    void setTwitterFollowURL(const QString& value);
    QString twitterConsumerKey() const;
    void setTwitterConsumerKey(const QString& value);
    QString twitterConsumerSecret() const;
    void setTwitterConsumerSecret(const QString& value);
    // The control server's host name and port, and the file of the certificate authorities its
    // certificate (and the broadcast servers') is checked against ("": the system store).
    QString controlHost() const;
    void setControlHost(const QString& value);
    // 1 to 65535; anything else stored reads as the default port.
    int controlPort() const;
    void setControlPort(int value);
    QString controlCAFile() const;
    void setControlCAFile(const QString& value);
    // The application id sent at registration.
    QString applicationId() const;
    void setApplicationId(const QString& value);
    // The page offered when the server refuses an old client, and the support mail address.
    QString upgradePage() const;
    void setUpgradePage(const QString& value);
    QString supportAddress() const;
    void setSupportAddress(const QString& value);
    // A random identifier of this installation, sent at registration; made and kept on first use.
    QString deviceIdentifier();

    QString twitterUsername() const;
    void setTwitterUsername(const QString& value);
    // The third-party secrets live in secret items, never in the settings file. Null when
    // absent; setting null removes them.
    QString twitterPassword();
    void setTwitterPassword(const QString& value);
    QString facebookAccessToken();
    void setFacebookAccessToken(const QString& value);
    // Null when absent; setting null removes the key.
    QDateTime facebookAccessTokenExpiryDate() const;
    void setFacebookAccessTokenExpiryDate(const QDateTime& value);

    // The record of the custom talk-button picture ("CustomTalkButton", no registered default):
    // a dictionary naming the picture file in the documents folder, nothing when absent or not
    // a dictionary. Writing replaces the whole record.
    static const QString CustomTalkButtonKey;
    std::optional<QVariantMap> customTalkButton() const;
    void setCustomTalkButton(const QVariantMap& value);

    // The account password; "" when no item is stored yet, null when the store cannot be read.
    QString password();
    // Null is ignored; "" clears the password.
    void setPassword(const QString& value);

    // Counted events. A one-off event fires on its first call only; an incremented event fires
    // on the call that brings its count to fireCount. Both return whether the method ran.
    template <class T>
    bool setOneOffEventNamedFireTargetSelector(const QString& name, T* target, void (T::*method)()) {
        return setOneOffEventNamed(name, [target, method] { (target->*method)(); });
    }
    template <class T>
    bool incrementEventNamedFireOnCountTargetSelector(const QString& name, int fireCount, T* target,
                                                      void (T::*method)()) {
        return incrementEventNamed(name, fireCount, [target, method] { (target->*method)(); });
    }
    bool setOneOffEventNamed(const QString& name, const std::function<void()>& fire);
    bool incrementEventNamed(const QString& name, int fireCount, const std::function<void()>& fire);
    void clearEventNamed(const QString& name);

    // Process-lifetime values.
    QString apnsToken() const { return apnsTokenValue; }
    void setApnsToken(const QString& value) { apnsTokenValue = value; }
    bool registeredApnsTokenWithServer() const { return registeredApnsToken; }
    void setRegisteredApnsTokenWithServer(bool value) { registeredApnsToken = value; }
    QVariantMap& autoPilot() { return autoPilotValue; }

    // The settings file's path.
    QString fileName() const;
    // On the program's first start (a settings file holding no key yet), writes every registered
    // default into it, so that a user finds the keys there to change. True when it wrote them.
    bool writeDefaultsOnFirstStart();

private:
    friend struct SettingsTestAccess;

    Settings(const QString& filePath, std::unique_ptr<SecretStore> secrets);

    QVariant objectValue(const QString& key) const;
    QString stringValue(const QString& key) const;
    int integerValue(const QString& key) const;
    bool booleanValue(const QString& key) const;
    void write(const QString& key, const QVariant& value, bool synchronise = true);
    QVariantMap migratedDND();
    KeychainWrapper& keychainWrapper();

    std::unique_ptr<QSettings> store;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<KeychainWrapper> keychain;
    std::unique_ptr<StoredSecret> twitterPasswordItem;
    std::unique_ptr<StoredSecret> facebookAccessTokenItem;
    QString apnsTokenValue;
    bool registeredApnsToken = false;
    QVariantMap autoPilotValue;
};

// Keys of the autopilot dictionary (Settings::autoPilot): steps an account screen leaves for the
// next one; only their presence counts.
inline const QString kAutoPilotSignIn = QStringLiteral("kAutoPilotSignIn");
inline const QString kAutoPilotSignUp = QStringLiteral("kAutoPilotSignUp");
inline const QString kAutoPilotLinkFacebook = QStringLiteral("kAutoPilotLinkFacebook");
inline const QString kAutoPilotFacebookActivation = QStringLiteral("kAutoPilotFacebookActivation");
