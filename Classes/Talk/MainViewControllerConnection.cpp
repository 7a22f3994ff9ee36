// The talk screen's sign-in run: the host look-up, the client's status reports from security
// set-up to tuned, registration failures and losses.

#include "Classes/Talk/MainViewController.h"

#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Audio/AUAudioController.h"
#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/LanguagesManager.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Services/MainThread.h"
#include "Classes/Services/NotificationCenter.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/DeviceServices.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/SliderDialView.h"
#include "Classes/Talk/UIStickButton.h"

#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastParticipantAttributes.pb.h"
#include "Client/CDistributedGandryClient.h"
#include "Platform/CKeyStore.h"
#include "QXThreads/CClientKeySetUp.h"
#include "QXThreads/CException.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <thread>

namespace {

const QString table = QStringLiteral("MainViewController");

// The first IPv4 address of the host name as dotted text; empty when it does not resolve.
std::string resolveFirstIPv4(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::string();
    }
    std::string address;
    for (addrinfo* each = found; each != nullptr && address.empty(); each = each->ai_next) {
        if (each->ai_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(each->ai_addr);
            if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr) {
                address = text;
            }
        }
    }
    freeaddrinfo(found);
    return address;
}

void setRimImage(QLabel* rim, const char* image) {
    if (rim != nullptr) {
        rim->setPixmap(QPixmap(QStringLiteral(":/Images/") + QString::fromLatin1(image)));
        rim->setObjectName(QString::fromLatin1(image));
    }
}

} // namespace

// ---- The sign-in run --------------------------------------------------------------------------

void MainViewController::startAuthentication() {
    disconnectRequested = false;
    Settings& settings = Settings::sharedSettings();
    gandryAuthenticationTypeValue = settings.signinType();
    if (publicChannelFrequencyLabel != nullptr) {
        publicChannelFrequencyLabel->setFrequency(settings.channel());
    }
    if (gandryAuthenticationTypeValue == Settings::SignInTypeZelk) {
        gandryUsernameValue = settings.username();
        gandryPasswordValue = settings.password();
        if (backgroundingButton != nullptr) {
            backgroundingButton->setHidden(isAnonymous());
        }
    } else if (gandryAuthenticationTypeValue == Settings::SignInTypeFacebook) {
        if (backgroundingButton != nullptr) {
            backgroundingButton->show();
        }
    }
    switchAuthenticationState(AuthenticationProbing);
    switchToAuthenticationState();

    // The look-up only resolves; the main thread hands the address to the client, unless the
    // run was cancelled meanwhile (the client may be gone).
    auto lookup = std::make_shared<HostLookup>();
    lookup->port = static_cast<unsigned short>(settings.controlPort());
    gandryHostLookupThread = lookup;
    const std::string host = settings.controlHost().toStdString();
    QPointer<MainViewController> screen(this);
    std::thread([lookup, host, screen] {
        const std::string address = resolveFirstIPv4(host);
        if (lookup->cancelled) {
            return;
        }
        MainThread::perform([lookup, address, screen] {
            if (lookup->cancelled || screen.isNull() || screen->gandryHostLookupThread != lookup) {
                return;
            }
            lookup->address = address;
            screen->startGandryConnectionSequence();
        });
    }).detach();
}

void MainViewController::startGandryConnectionSequence() {
    const std::shared_ptr<HostLookup> lookup = std::move(gandryHostLookupThread);
    if (gandryClientValue == nullptr) {
        return;
    }
    if (lookup && !lookup->address.empty()) {
        gandryClientValue->setServerAddress(lookup->address, lookup->port);
    } else {
        appLog(QStringLiteral("Could not resolve the control server's host name ") +
               Settings::sharedSettings().controlHost());
    }
    gandryClientValue->initializeSecurity(Settings::sharedSettings().controlCAFile().toStdString());
}

// ---- Status reports ---------------------------------------------------------------------------

void MainViewController::statusChangeInitializingSecurity() {
    switchAuthenticationState(AuthenticationInitializing);
    switchToAuthenticationState();
}

void MainViewController::statusChangeGeneratingKeys() {
    switchAuthenticationState(AuthenticationGeneratingKeys);
    switchToAuthenticationState();
}

void MainViewController::statusChangeSecurityInitializationSuccessful() {
    if (gandryClientValue) {
        gandryClientValue->connect();
    }
}

// The device's key pair could not be read or stored (a damaged key store, a folder that is not
// the user's): the screen says why and offers to try again or to start over with a new pair.
// The pair is the device's own; the account, its password and the settings stay as they are.
void MainViewController::statusChangeSecurityInitializationFailed() {
    if (keysFailureAlert) {
        keysFailureAlert->deleteLater();
    }
    const QString reason =
        gandryClientValue != nullptr ? QString::fromStdString(gandryClientValue->getSecurityFailure()) : QString();
    std::string folder;
    Platform::CKeyStore::userFolder(folder);
    AlertView* alert = AlertView::fromTable(
        this, table, QStringLiteral("ALERT_KEYS_FAILED_TITLE"),
        formatText(StringTable::text(table, QStringLiteral("ALERT_KEYS_FAILED_BODY")),
                   {reason, QString::fromStdString(folder)}),
        QStringLiteral("ALERT_KEYS_FAILED_BUTTON_RETRY"), {QStringLiteral("ALERT_KEYS_FAILED_BUTTON_START_OVER")});
    keysFailureAlert = alert;
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this, alert](int index) {
        answerKeysFailure(index);
        alert->deleteLater();
    });
    alert->show();
    if (backgroundSupported) {
        DeviceServices::shared().presentLocalNotification(
            StringTable::text(table, QStringLiteral("LOCAL_NOTIFICATION_ATTENTION_TITLE")), QString(), QString());
    }
}

void MainViewController::answerKeysFailure(int buttonIndex) {
    if (gandryClientValue == nullptr) {
        return;
    }
    if (buttonIndex == 1) {
        try {
            CClientKeySetUp::discardKeys();
        } catch (const QX_Common::CException& exception) {
            // The next set-up fails again and says why.
            appLog(QStringLiteral("Unable to remove the device's keys: ") +
                   QString::fromStdString(exception.getMessage()));
        }
    }
    gandryClientValue->initializeSecurity(Settings::sharedSettings().controlCAFile().toStdString());
}

void MainViewController::statusChangeConnecting() {
    switchAuthenticationState(AuthenticationAuthenticating);
    switchToAuthenticationState();
}

void MainViewController::statusChangeConnected() { sendRegistration(); }

void MainViewController::sendRegistration() {
    if (gandryClientValue == nullptr) {
        return;
    }
    Settings& settings = Settings::sharedSettings();
    const QDateTime now = QDateTime::currentDateTime();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const std::string bundleId = settings.applicationId().toLatin1().toStdString();
    const std::string udid;
    const std::string udid2 = settings.deviceIdentifier().toLatin1().toStdString();
    const std::string timeZone = zone.abbreviation(now).toUtf8().toStdString();
    const std::string locale = QLocale::system().name().toUtf8().toStdString();
    const std::string language = LanguagesManager::firstPreferredLanguage().toUtf8().toStdString();
    const int offset = zone.offsetFromUtc(now);
    if (gandryAuthenticationTypeValue == Settings::SignInTypeZelk) {
        if (gandryUsernameValue.isEmpty()) {
            gandryClientValue->registerGuest(bundleId, udid, udid2, timeZone, locale, language, offset);
        } else {
            gandryClientValue->registerAccount(gandryUsernameValue.toUtf8().toStdString(),
                                               gandryPasswordValue.toUtf8().toStdString(), bundleId, udid, udid2,
                                               timeZone, locale, language, offset);
        }
    } else if (gandryAuthenticationTypeValue == Settings::SignInTypeFacebook) {
        gandryClientValue->registerFacebook(settings.facebookAccessToken().toUtf8().toStdString(), bundleId, udid,
                                            udid2, timeZone, locale, language, offset);
    }
}

void MainViewController::statusChangeRegistering() {
    if (pttAuthenticationStateValue != AuthenticationAuthenticating) {
        switchAuthenticationState(AuthenticationAuthenticating);
        switchToAuthenticationState();
    }
}

void MainViewController::statusChangeRegistered() {
    CDistributedGandryClient* client = gandryClientValue.get();
    if (client == nullptr) {
        return;
    }
    NotificationCenter::defaultCenter().postNotification(Notifications::GandryRegistered);
    gandryUsernameValue = QString::fromStdString(client->getUsername());
    if (audioControllerValue) {
        audioControllerValue->setWhisperAudioCodec(client->getWhisperAudioCodec());
    }
    if (backgroundSupported &&
        DeviceServices::shared().applicationState() == DeviceServices::ApplicationState::Background) {
        client->setActivityState(2);
    }
    // A guest without a name has no friends list: asking for it only fails, and the model would
    // tell the newcomer so.
    if (friendsControllerValue != nullptr && !isAnonymous()) {
        friendsControllerValue->load();
    }
    if (publicChannelFrequencyLabel != nullptr) {
        publicChannelFrequencyLabel->setMinimum(client->getMinimumFrequency());
        publicChannelFrequencyLabel->setMaximum(client->getMaximumFrequency());
    }
    for (const QString& name : Settings::sharedSettings().ignoreList().value_or(QStringList())) {
        client->addWhisperIgnore(name.toUtf8().toStdString());
    }
    switchToMainActive(true);
    switchPublicState(PublicTuning);
    switchToPublicState();
    if (audioControllerValue) {
        audioControllerValue->startWhisperPlayback();
    }
    if (publicChannelFrequencyLabel != nullptr &&
        (frequency() > client->getMaximumFrequency() || frequency() < client->getMinimumFrequency())) {
        publicChannelFrequencyLabel->setFrequency(client->getDefaultFrequency());
    }
    // Only a registered client tunes; a loss since the report skips the step.
    const int status = client->getStatus();
    if (status == StatusRegistered || status == StatusTuning || status == StatusTuned ||
        status == StatusTuningFailed) {
        client->tuneToFrequency(static_cast<std::uint32_t>(frequency()));
    }
    switchPublicState(PublicTuning);
    switchToPublicState();
    client->requestMessageLogStats();
    // The push-token registration of this sign-in starts here.
    registerApnsTokenWithServer();
    NotificationCenter::defaultCenter().postNotification(Notifications::GandryRegistered);
}

void MainViewController::statusChangeTuning() {
    setRimImage(pttButtonRim, "button_rim_silver.png");
    tuningFailureRetryTimer.stop();
    if (pttStateValue == StatePublic && pttPublicStateValue == PublicTalking) {
        if (audioControllerValue) {
            audioControllerValue->stopFloorStreaming();
        }
        if (publicChannelFrequencyLabel != nullptr) {
            publicChannelFrequencyLabel->stopTimer();
        }
    }
    if (frequencyLocksControllerValue != nullptr) {
        frequencyLocksControllerValue->reset();
    }
    switchPublicState(PublicTuning);
    switchToPublicState();
}

void MainViewController::statusChangeTuned() {
    CDistributedGandryClient* client = gandryClientValue.get();
    if (client == nullptr) {
        return;
    }
    if (ZelkAppDelegate* delegate = ZelkAppDelegate::sharedDelegate()) {
        delegate->gandryTuned();
    }
    const BroadcastParticipantAttributes own = client->getParticipantAttributes();
    selfParticipant = ParticipantPointer(new Participant(client->getGandryId(), own));
    adminChanged();
    if (audioControllerValue) {
        audioControllerValue->setFloorCodec(client->getNodeAttributes().audio_codec());
    }
    if (!isAnonymous() && audioControlButton != nullptr) {
        audioControlButton->show();
    }
    updateDNDStatus();
    pttPublicStateValue = PublicIdle;
    extendedAttributesChanged();
    lockStateChanged();
    if (whisperParticipantId != 0 && friendWhisper) {
        switchFriendsWhisperState(WhisperIncoming);
        switchToFriendsWhisperState();
    } else {
        switchToPublicState();
    }
    if (own.admin_status() >= 3 && frequencyLocksControllerValue != nullptr) {
        frequencyLocksControllerValue->fetchKeys();
    }
    // The dial turns the display from the number it shows to the tuned one (a seek's result).
    // The distance is taken from the display, not from the stored frequency: after a stored
    // frequency outside the bounds the display already shows the server's default, and turning
    // it by the distance from the stored number would run it to the end of the band.
    Settings& settings = Settings::sharedSettings();
    const std::int64_t current = client->getCurrentFrequency();
    if (settings.channel() != current) {
        if (sliderDial != nullptr && frequency() != current) {
            sliderDial->animateToOffset(ChannelFrequencyView::stepsBetween(frequency(), current));
        }
        settings.setChannel(static_cast<int>(current));
    }
}

void MainViewController::statusChangeTuningFailed() {
    if (audioControllerValue) {
        audioControllerValue->stopFloorPlayback();
    }
    switchPublicState(PublicTuningFailed);
    switchToPublicState();
}

// ---- Losses -----------------------------------------------------------------------------------

void MainViewController::statusChangeConnectionFailed() {
    const bool shown = pttStateValue == StateDisconnected;
    switchDisconnectedState(DisconnectedReconnectAfterCountdown);
    if (!shown) {
        switchToDisconnectedState();
    }
}

void MainViewController::statusChangeDisconnected() {
    NotificationCenter::defaultCenter().postNotification(Notifications::GandryDisconnected);
    // A disconnection the app asked for (a sign-out) needs no countdown, even when a late report
    // of the ended session has shown another view since.
    if (pttStateValue != StateDisconnected && !disconnectRequested) {
        switchDisconnectedState(DisconnectedReconnectAfterCountdown);
        switchToDisconnectedState();
    }
    if (mwiButton != nullptr) {
        mwiButton->hide();
    }
}

void MainViewController::switchToDisconnectedState() {
    Settings& settings = Settings::sharedSettings();
    if (manualSignoutValue) {
        if (gandryAuthenticationTypeValue == Settings::SignInTypeZelk) {
            settings.setPassword(QStringLiteral(""));
        } else if (gandryAuthenticationTypeValue == Settings::SignInTypeFacebook) {
            FacebookWrapper* facebook = FacebookWrapper::sharedWrapper();
            facebook->setDelegate(nullptr);
            facebook->logout();
        }
    }
    if (mainDisconnectionLabel != nullptr) {
        mainDisconnectionLabel->clear();
    }
    if (pttButton != nullptr) {
        setTalkButtonImage(QStringLiteral("button_gray.png"), QIcon::Disabled);
        pttButton->setEnabled(false);
    }
    setHitZoneVisibility(false);
    if (ZelkAppDelegate* delegate = ZelkAppDelegate::sharedDelegate()) {
        switch (pttDisconnectedStateValue) {
        case DisconnectedToSignIn: delegate->switchToNavigation(); break;
        case DisconnectedReconnect: delegate->reswitchToMain(); break;
        case DisconnectedReconnectAfterCountdown: delegate->reswitchToMainWithNetworkRetry(); break;
        default: break;
        }
    }
    switchToState(StateDisconnected);
    if (audioControllerValue) {
        // The microphone closes with the connection: the floor or whisper it streamed to is
        // gone, and the button that would stop it is off until the next sign-in.
        if (!audioControllerValue->isListenOnly()) {
            audioControllerValue->stopFloorStreaming();
            audioControllerValue->stopWhisperStreaming();
        }
        audioControllerValue->stopFloorPlayback();
        audioControllerValue->stopWhisperPlayback();
    }
    // Nothing of the public view's talk is left to return to: the next sign-in tunes anew.
    pttPublicStateValue = PublicTuning;
    pttWhisperStateValue = WhisperIdle;
    floorParticipantId = 0;
    floorParticipant.reset();
    floorHoldPending = false;
    whisperHoldPending = false;
    whisperParticipantId = 0;
    whisperParticipant.reset();
    whisperRejectedValue = false;
    authenticationAnimationTimer.stop();
    whisperRejectionPressedTimer.stop();
    whisperFailureTransitionTimer.stop();
    floorFailureTransitionTimer.stop();
    floorHoldTimer.stop();
    whisperHoldTimer.stop();
}

// ---- Registration failures ------------------------------------------------------------------

void MainViewController::statusChangeRegistrationFailed() {
    registrationFailureAlert.clear();
    showRegistrationFailureAlert(gandryClientValue ? gandryClientValue->getFailureCause() : FailureCauseUnknown);
    if (backgroundSupported) {
        DeviceServices::shared().presentLocalNotification(
            StringTable::text(table, QStringLiteral("LOCAL_NOTIFICATION_ATTENTION_TITLE")), QString(), QString());
    }
}

void MainViewController::showRegistrationFailureAlert(int cause) {
    struct Row {
        int cause;
        QPointer<AlertView> MainViewController::*field;
        const char* title;
        const char* body;
        const char* cancel;
        QStringList others;
        bool signOut;
    };
    const Row rows[] = {
        {FailureCauseUnauthorized, &MainViewController::registrationFailureAlert,
         "ALERT_INVALID_USERNAME_OR_PASSWORD_TITLE", "ALERT_INVALID_USERNAME_OR_PASSWORD_BOTY",
         "ALERT_INVALID_USERNAME_OR_PASSWORD_BUTTON_DISMISS", {}, true},
        {FailureCauseClientTooOld, &MainViewController::registrationFailureAlert, "ALERT_VERSION_OLD_TITLE",
         "ALERT_VERSION_OLD_BODY", "ALERT_VERSION_OLD_BUTTON_DISMISS", {"ALERT_VERSION_OLD_BUTTON_UPGRADE"}, true},
        {FailureCauseDeviceBanned, &MainViewController::registrationFailureAlert, "ALERT_BANNED_TITLE",
         "ALERT_BANNED_BODY", "ALERT_BANNED_BUTTON_DISMISS", {}, true},
        {FailureCauseNotAgreedToTerms, &MainViewController::notAgreedToTermsAlert, "ALERT_NOT_AGREED_TO_TERMS_TITLE",
         "ALERT_NOT_AGREED_TO_TERMS_BODY", "ALERT_NOT_AGREED_TO_TERMS_BUTTON_CANCEL",
         {"ALERT_NOT_AGREED_TO_TERMS_VIEW"}, true},
        {FailureCauseNotActive, &MainViewController::pendingActivationAlert, "ALERT_PENDING_ACTIVATION_TITLE",
         "ALERT_PENDING_ACTIVATION_BODY", "ALERT_PENDING_ACTIVATION_BUTTON_DISMISS",
         {"ALERT_PENDING_ACTIVATION_BUTTON_HELP"}, true},
        {FailureCauseFacebookBadToken, &MainViewController::registrationFailureAlert,
         "ALERT_INVALID_FACEBOOK_SIGNIN_TOKEN_TITLE", "ALERT_INVALID_FACEBOOK_SIGNIN_TOKEN_BODY",
         "ALERT_INVALID_USERNAME_OR_PASSWORD_BUTTON_DISMISS", {}, true},
        {FailureCauseFacebookIdNotFound, &MainViewController::facebookIdNotFoundAlert,
         "ALERT_INVALID_FACEBOOK_SIGNIN_NOT_FOUND_TITLE", "ALERT_INVALID_FACEBOOK_SIGNIN_NOT_FOUND_TOKEN_BODY",
         "ALERT_INVALID_USERNAME_OR_PASSWORD_BUTTON_DISMISS",
         {"ALERT_INVALID_FACEBOOK_SIGNIN_NOT_FOUND_BUTTON_SIGNUP", "ALERT_INVALID_FACEBOOK_SIGNIN_NOT_FOUND_BUTTON_LINK"},
         false},
        {FailureCauseFacebookAuthMethodInvalid, &MainViewController::registrationFailureAlert,
         "ALERT_INVALID_FACEBOOK_SIGNIN_AUTH_METHOD_TITLE", "ALERT_INVALID_FACEBOOK_SIGNIN_BODY",
         "ALERT_INVALID_USERNAME_OR_PASSWORD_BUTTON_DISMISS", {}, true},
    };
    const Row general{0, &MainViewController::registrationFailureAlert, "ALERT_GENERAL_SIGNIN_FAILURE_TITLE",
                      "ALERT_GENERAL_SIGNIN_FAILURE_BODY", "ALERT_GENERAL_SIGNIN_FAILURE_BUTTON_DISMISS", {}, true};
    const Row* row = &general;
    for (const Row& each : rows) {
        if (each.cause == cause) {
            row = &each;
        }
    }
    AlertView* alert = AlertView::fromTable(this, table, QString::fromLatin1(row->title),
                                            StringTable::text(table, QString::fromLatin1(row->body)),
                                            QString::fromLatin1(row->cancel), row->others);
    this->*(row->field) = alert;
    manualSignoutValue = row->signOut;
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this, alert](int index) {
        alertViewClickedButtonAtIndex(alert, index);
        alert->deleteLater();
    });
    alert->show();
}

void MainViewController::alertViewClickedButtonAtIndex(AlertView* alert, int buttonIndex) {
    if (alert == nullptr) {
        return;
    }
    Settings& settings = Settings::sharedSettings();
    if (alert == registrationFailureAlert) {
        if (buttonIndex == 1) {
            // The upgrade page opens; the screen stays as it is.
            DeviceServices::shared().openURL(QUrl(settings.upgradePage()));
            return;
        }
        disconnect();
    } else if (alert == facebookIdNotFoundAlert) {
        if (buttonIndex == 2) {
            settings.autoPilot().insert(QStringLiteral("kAutoPilotLinkFacebook"), QString(""));
        } else if (buttonIndex == 1) {
            settings.autoPilot().insert(QStringLiteral("kAutoPilotSignUp"), QString(""));
            settings.autoPilot().insert(QStringLiteral("kAutoPilotFacebookActivation"), QString(""));
        }
        disconnect();
    } else if (alert == notAgreedToTermsAlert) {
        if (buttonIndex == 1) {
            QUrl mail;
            mail.setScheme(QStringLiteral("mailto"));
            mail.setPath(settings.supportAddress());
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("subject"),
                               QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("Username Error ") +
                                                                         gandryUsernameValue)));
            mail.setQuery(query);
            DeviceServices::shared().openURL(mail);
        }
        disconnect();
    } else if (alert == pendingActivationAlert) {
        if (buttonIndex == 1) {
            if (ZelkAppDelegate* delegate = ZelkAppDelegate::sharedDelegate()) {
                delegate->presentWebPage(QStringLiteral("WEB_VIEW_PENDING_ACTIVATION_HELP_TITLE"),
                                         QStringLiteral("pendingActivationHelp"), QStringLiteral("signin"));
            }
        }
        disconnect();
    }
    // The block, ignore, admin and report-abuse alerts answer in their own handlers.
}

// ---- Events -----------------------------------------------------------------------------------

void MainViewController::adminChanged() {
    const bool admin =
        gandryClientValue != nullptr && gandryClientValue->getParticipantAttributes().admin_status() >= 1;
    setRimImage(pttButtonRim, admin ? "button_rim_gold.png" : "button_rim_silver.png");
}

void MainViewController::floorTimeLimitChanged() {
    if (pttStateValue == StatePublic && pttPublicStateValue == PublicIdle && pttButton != nullptr) {
        const bool listenOnly = (gandryClientValue != nullptr && gandryClientValue->isListenOnly()) ||
                                (audioControllerValue != nullptr && audioControllerValue->isListenOnly());
        pttButton->setEnabled(!listenOnly);
    }
    if (pttPublicStateValue == PublicTalking) {
        pttButtonReleased();
    }
}

void MainViewController::newMessageReceived() {
    if (mwiButton != nullptr) {
        mwiButton->show();
    }
}

void MainViewController::resetMWI() {
    if (mwiButton != nullptr) {
        mwiButton->hide();
    }
}

QVariantList MainViewController::getIgnoreList() const {
    QVariantList list;
    for (const QString& name : Settings::sharedSettings().ignoreList().value_or(QStringList())) {
        const bool isFriend = friendsControllerValue != nullptr &&
                              friendsControllerValue->friendsArray().getParticipantIndexWithName(name) >= 0;
        list.append(QVariantMap{{QStringLiteral("isFriend"), isFriend}, {QStringLiteral("name"), name}});
    }
    return list;
}
