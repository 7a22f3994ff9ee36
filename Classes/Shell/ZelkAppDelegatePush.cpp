// The app delegate's pushes (device token, payloads, the pushed web page), the "zelk:" address
// scheme and the messages of later starts of the program.

#include "Classes/Shell/ZelkAppDelegate.h"

#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/DeviceServices.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Talk/MainViewController.h"

#include "Client/CDistributedGandryClient.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QWidget>

namespace {

const QString table = QStringLiteral("ZelkAppDelegate");
// The app's main string table, where a push's localisation keys live.
const QString mainTable = QStringLiteral("Localizable");
const QString zelkScheme = QStringLiteral("zelk");

ZelkAppDelegate::PushPagePresenter& pushPagePresenter() {
    static ZelkAppDelegate::PushPagePresenter presenter;
    return presenter;
}

// The text of a push: "aps" / "alert" as text, or its "body", or its localised "loc-key" filled
// with one to four "loc-args". Values of another type than text count as absent; the
// arguments are filled in only by the safe formatter, so a "%" in them shows as it is.
QString alertTextOf(const QJsonObject& payload) {
    const QJsonValue alert = payload.value(QStringLiteral("aps")).toObject().value(QStringLiteral("alert"));
    if (alert.isString()) {
        return alert.toString();
    }
    if (!alert.isObject()) {
        return QString();
    }
    const QJsonObject fields = alert.toObject();
    const QJsonValue body = fields.value(QStringLiteral("body"));
    if (body.isString()) {
        return body.toString();
    }
    const QJsonValue key = fields.value(QStringLiteral("loc-key"));
    if (!key.isString()) {
        return QString();
    }
    const QString format = StringTable::text(mainTable, key.toString());
    const QJsonArray arguments = fields.value(QStringLiteral("loc-args")).toArray();
    if (arguments.isEmpty() || arguments.size() > 4) {
        return format;
    }
    QVariantList values;
    for (const QJsonValue& argument : arguments) {
        values.append(argument.isString() ? argument.toString() : QString());
    }
    return formatText(format, values);
}

} // namespace

// ---- The device token -------------------------------------------------------------------------

void ZelkAppDelegate::didRegisterForRemoteNotifications(const QByteArray& deviceToken) {
    Settings::sharedSettings().setApnsToken(QString::fromLatin1(deviceToken.toHex()));
}

void ZelkAppDelegate::didFailToRegisterForRemoteNotifications(const QString& error) {
    appLog(formatText(QStringLiteral("Error in registration for remote notifications. Error: %@"), {error}));
}

// ---- Payloads -----------------------------------------------------------------------------------

void ZelkAppDelegate::didReceiveRemoteNotification(const QJsonObject& payload) {
    const QJsonValue webId = payload.value(QStringLiteral("zelk")).toObject().value(QStringLiteral("web-id"));
    pushNotificationWebId = webId.isString() ? webId.toString() : QString();
    const QString text = alertTextOf(payload);
    const DeviceServices::ApplicationState state = DeviceServices::shared().applicationState();
    if (!pushNotificationWebId.isEmpty()) {
        switch (state) {
        case DeviceServices::ApplicationState::Active: {
            showPushAlert(text, QStringLiteral("ALERT_WEB_PUSH_NOTIFICATION_BUTTON_DISMISS"),
                          {QStringLiteral("ALERT_WEB_PUSH_NOTIFICATION_BUTTON_VIEW")});
            break;
        }
        case DeviceServices::ApplicationState::Inactive:
            showWebPush(pushNotificationWebId);
            break;
        case DeviceServices::ApplicationState::Background:
            break;
        }
        return;
    }
    switch (state) {
    case DeviceServices::ApplicationState::Active:
        showPushAlert(text, QStringLiteral("ALERT_PUSH_NOTIFICATION_BUTTON_DISMISS"), {});
        break;
    case DeviceServices::ApplicationState::Background:
        presentLocalNotification(text, QString(), QString());
        break;
    case DeviceServices::ApplicationState::Inactive:
        break;
    }
}

void ZelkAppDelegate::showPushAlert(const QString& text, const QString& cancelKey, const QStringList& otherKeys) {
    if (pushNotificationAlert) {
        pushNotificationAlert->close();
        pushNotificationAlert->deleteLater();
    }
    AlertView* alert = AlertView::fromTable(rootViewControllerValue, table, QStringLiteral("ALERT_PUSH_NOTIFICATION_TITLE"),
                                            text, cancelKey, otherKeys);
    alert->setObjectName(QStringLiteral("pushNotificationAlert"));
    pushNotificationAlert = alert;
    connect(alert, &AlertView::clickedButtonAtIndex, this, &ZelkAppDelegate::pushNotificationAlertClicked);
    alert->show();
}

void ZelkAppDelegate::pushNotificationAlertClicked(int buttonIndex) {
    pushNotificationAlert = nullptr;
    if (buttonIndex == 1 && !pushNotificationWebId.isEmpty()) {
        showWebPush(pushNotificationWebId);
    }
}

AlertView* ZelkAppDelegate::pushAlert() const { return pushNotificationAlert; }

void ZelkAppDelegate::setPushPagePresenter(PushPagePresenter presenter) { pushPagePresenter() = std::move(presenter); }

void ZelkAppDelegate::showWebPush(const QString& webId) {
    if (!pushPagePresenter()) {
        return;
    }
    if (QWidget* page = pushPagePresenter()(webId)) {
        rootViewControllerValue->presentModalViewController(page, true);
    }
}

// ---- The "zelk:" scheme -------------------------------------------------------------------------

bool ZelkAppDelegate::handleUrlOpen(const QUrl& url) {
    if (url.scheme() != zelkScheme) {
        return FacebookWrapper::sharedWrapper()->handleOpenURL(url);
    }
    const QString command = url.query(QUrl::FullyDecoded);
    const QString argument = url.fragment(QUrl::FullyDecoded);
    MainViewController* screen = mainViewControllerValue;
    if (command == QStringLiteral("terms")) {
        if (screen != nullptr) {
            screen->termsUrlAction(argument);
        }
    } else if (command == QStringLiteral("tune")) {
        // A frequency is one to seven decimal digits; anything else would tune 0.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,7}$"));
        if (!digits.match(argument).hasMatch()) {
            appLog(QStringLiteral("Ignored a tune address without a frequency: ") + argument.left(32));
            return true;
        }
        const int frequency = argument.toInt();
        CDistributedGandryClient* client = screen != nullptr ? screen->gandryClient() : nullptr;
        const int status = client != nullptr ? client->getStatus() : StatusDisconnected;
        const bool canTune = status == StatusRegistered || status == StatusTuning || status == StatusTuned ||
                             status == StatusTuningFailed;
        if (client != nullptr && Settings::sharedSettings().backgroundingEnabled() &&
            static_cast<std::uint32_t>(frequency) != client->getCurrentFrequency() && canTune) {
            client->tuneToFrequency(static_cast<std::uint32_t>(frequency));
        } else {
            Settings::sharedSettings().setChannel(frequency);
        }
    }
    return true;
}

// ---- Later starts of the program ----------------------------------------------------------------

void ZelkAppDelegate::showWindow() {
    if (!windowValue) {
        return;
    }
    windowValue->showNormal();
    windowValue->raise();
    windowValue->activateWindow();
}

void ZelkAppDelegate::handleInstanceMessage(const InstanceMessage& message) {
    switch (message.kind) {
    case InstanceMessage::Kind::Show:
        showWindow();
        break;
    case InstanceMessage::Kind::Open:
        showWindow();
        handleUrlOpen(message.url);
        break;
    case InstanceMessage::Kind::Push:
        didReceiveRemoteNotification(message.payload);
        break;
    }
}
