// The talk screen in the background, its keep-alive, and its stop: disconnect and terminate.

#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/MainViewControllerTexts.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/WebAPI.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/MainViewControllerLink.h"

#include "Client/CDistributedGandryClient.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace {

using MainViewControllerTexts::kTable;
// How often the hold for incoming audio looks again, and the background time it leaves.
constexpr int audioHoldPollMilliseconds = 20;
constexpr double backgroundTimeReserve = 60.0;
// The platform's default time-out of a plain request.
constexpr int registrationTimeoutMilliseconds = 60 * 1000;

// The failure's text without the request's query, which holds the password.
QString withoutQuery(QString text, const QUrl& url, const QString& password) {
    const QString bare = url.adjusted(QUrl::RemoveQuery).toString();
    for (const QString& form : {url.toString(QUrl::FullyEncoded), url.toString(QUrl::FullyDecoded), url.toString(),
                                url.toDisplayString()}) {
        text.replace(form, bare);
    }
    if (!password.isEmpty()) {
        text.replace(password, QStringLiteral("***"));
    }
    return text;
}

} // namespace

void MainViewController::applicationDidEnterBackground() {
    if (gandryStatus() > StatusRegistered) {
        gandryClientValue->setActivityState(2);
    }
}

void MainViewController::applicationWillEnterForeground() {
    if (gandryStatus() > StatusRegistered) {
        gandryClientValue->setActivityState(1);
    }
}

// Incoming audio holds the app at work in the background while it starts: one background task,
// looked at every 20 ms until the audio shows, the client leaves the tuned status or the
// background time runs low.
void MainViewController::audioPoke() {
    DeviceServices& device = DeviceServices::shared();
    if (!device.multitaskingSupported() || audioHoldRunning()) {
        return;
    }
    QPointer<MainViewController> self(this);
    audioHoldBackgroundTask = device.beginBackgroundTask([self] {
        if (self) {
            self->endAudioHold();
        }
    });
    audioHoldTimer.start(audioHoldPollMilliseconds, true, [this] {
        if (pttPublicStateValue != PublicListening && pttWhisperStateValue != WhisperIncoming &&
            gandryStatus() == StatusTuned && audioHoldRunning() &&
            DeviceServices::shared().backgroundTimeRemaining() > backgroundTimeReserve) {
            return;
        }
        endAudioHold();
    });
}

void MainViewController::endAudioHold() {
    audioHoldTimer.stop();
    const DeviceServices::BackgroundTaskId task = audioHoldBackgroundTask;
    audioHoldBackgroundTask = DeviceServices::InvalidBackgroundTask;
    if (task != DeviceServices::InvalidBackgroundTask) {
        DeviceServices::shared().endBackgroundTask(task);
    }
}

void MainViewController::handleVoipKeepalive() {
    if (gandryStatus() > StatusConnecting) {
        gandryClientValue->sendKeepalive();
    }
}

void MainViewController::disconnect() {
    disconnectRequested = true;
    if (pttPublicStateValue == PublicTalking) {
        if (audioControllerValue) {
            audioControllerValue->stopFloorStreaming();
        }
        switchPublicState(PublicIdle);
    }
    if (pttWhisperStateValue == WhisperWhispering) {
        if (audioControllerValue) {
            audioControllerValue->stopWhisperPlayback();
        }
        switchWhisperState(WhisperIdle);
    }
    clientAdmin = false;
    if (gandryClientValue) {
        gandryClientValue->disconnect();
    }
    if (audioControllerValue) {
        audioControllerValue->reset();
    }
    switchDisconnectedState(DisconnectedToSignIn);
    switchToDisconnectedState();
}

void MainViewController::terminate() {
    // Nothing shown over the talk screen outlives it, and nothing reaches it or its client once
    // it has ended.
    closePresentedScreens();
    life.end();
    endAudioHold();
    testAudioTimer.stop();
    tuningFailureRetryTimer.stop();
    if (gandryHostLookupThread) {
        gandryHostLookupThread->cancelled = true;
        gandryHostLookupThread.reset();
    }
    // The callbacks go before the client stops: its worker may be waiting for this thread to
    // handle a report, and stopping it would otherwise wait for that worker for ever.
    detachClientCallbacks();
    if (audioControllerValue) {
        audioControllerValue->shutdownAudioSystem();
    }
    if (modalAudioControllerValue != nullptr) {
        modalAudioControllerValue->setAudioController(nullptr);
        modalAudioControllerValue->setGandryClient(nullptr);
    }
    if (frequencyLocksControllerValue != nullptr) {
        frequencyLocksControllerValue->setGandryClient(nullptr);
    }
    if (friendsControllerValue != nullptr) {
        friendsControllerValue->setGandryClient(nullptr);
    }
    // The audio controller keeps the client's address and hands its queues back when it goes:
    // it goes first.
    audioControllerValue.reset();
    deleteClient();
    selfParticipant.reset();
}

void MainViewController::closePresentedScreens() {
    // The modal screens of the root view (the settings, the friends, the message log, the
    // featured channels, pages) and any the talk screen presents itself, with all they hold.
    if (QWidget* root = ModalPresentation::rootPresenter()) {
        ModalPresentation::dismissAll(root, false);
    }
    ModalPresentation::dismissAll(this, false);
    if (volumeDialogValue) {
        volumeDialogValue->close();
    }
}

void MainViewController::backgroundingSheetClickedButtonAtIndex(int buttonIndex) {
    if (buttonIndex == 0) {
        Settings& settings = Settings::sharedSettings();
        settings.setBackgroundingEnabled(!settings.backgroundingEnabled());
        updateBackgroundingButton();
    }
}

void MainViewController::backgroundingButtonPressed() {
    const bool enabled = Settings::sharedSettings().backgroundingEnabled();
    ActionSheet* sheet = ActionSheet::fromTable(
        kTable, QStringLiteral("ACTION_SHEET_BACKGROUNDING_TITLE"),
        {enabled ? QStringLiteral("ACTION_SHEET_BACKGROUNDING_OFF") : QStringLiteral("ACTION_SHEET_BACKGROUNDING_ON")},
        QStringLiteral("ACTION_SHEET_BACKGROUNDING_CANCEL"));
    sheet->setDestructiveButtonIndex(0);
    sheet->setObjectName(QStringLiteral("backgroundingSheet"));
    backgroundingSheet = sheet;
    connect(sheet, &ActionSheet::clickedButtonAtIndex, this, &MainViewController::backgroundingSheetClickedButtonAtIndex);
    sheet->showInView(this);
}

// ---- The terms page's answer and the push-token registration -----------------------------------

void MainViewController::termsUrlAction(const QString& fragment) {
    if (fragment == QStringLiteral("accept")) {
        manualSignoutValue = false;
        switchDisconnectedState(DisconnectedReconnect);
        switchToDisconnectedState();
    } else {
        disconnect();
    }
    if (ZelkAppDelegate* delegate = ZelkAppDelegate::sharedDelegate()) {
        delegate->rootViewController()->dismissModalViewController(true);
    }
}

// Qt's network access does not block: the request runs on the main thread's loop and its answer
// is read there; it writes only the store's registered flag.
void MainViewController::registerApnsTokenWithServer() {
    Settings& settings = Settings::sharedSettings();
    const QString token = settings.apnsToken();
    if (token.isEmpty() || settings.registeredApnsTokenWithServer()) {
        appLog(QStringLiteral("Not registering apns token with server"));
        return;
    }
    const QByteArray address = WebAPI::base().toUtf8() + "/apns/Register.php?username=" +
                               WebAPI::encodedValue(gandryUsernameValue) +
                               "&password=" + WebAPI::encodedValue(gandryPasswordValue) +
                               "&udid=&token=" + WebAPI::encodedValue(token);
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!WebAPI::isSecure(url)) {
        // The query carries the account's password: never in the clear.
        appLog(formatText(QStringLiteral("Registeration request failed: %@"),
                          {QStringLiteral("the web API's address is not an HTTPS address")}));
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(WebAPI::sslConfiguration());
    request.setTransferTimeout(registrationTimeoutMilliseconds);
    QNetworkReply* reply = WebAPI::networkAccessManager().get(request);
    const QString password = gandryPasswordValue;
    connect(reply, &QNetworkReply::finished, reply, [reply, url, password] {
        reply->deleteLater();
        const QByteArray data = reply->readAll();
        if (data.isEmpty() && reply->error() != QNetworkReply::NoError && !WebAPI::answerTooLong(reply)) {
            appLog(formatText(QStringLiteral("Registeration request failed: %@"),
                              {withoutQuery(reply->errorString(), url, password)}));
            return;
        }
        const QJsonDocument document = WebAPI::answerTooLong(reply) ? QJsonDocument() : QJsonDocument::fromJson(data);
        if (!document.isObject()) {
            appLog(QStringLiteral("Invalid response from server apns resisteration"));
            return;
        }
        const QJsonObject answer = document.object();
        const QJsonValue status = answer.value(QStringLiteral("status"));
        if (!status.isUndefined() && !status.isNull() && status.toVariant().toString() != QStringLiteral("failure")) {
            Settings::sharedSettings().setRegisteredApnsTokenWithServer(true);
            return;
        }
        appLog(formatText(QStringLiteral("Failed to register apns: %@"),
                          {answer.value(QStringLiteral("error")).toVariant().toString()}));
    });
    WebAPI::limitAnswerLength(reply);
}
