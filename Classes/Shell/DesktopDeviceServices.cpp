#include "Classes/Shell/DesktopDeviceServices.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/SystemSound.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusVariant>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QWidget>

namespace {

DeviceServices* installed = nullptr;

const QString upowerService = QStringLiteral("org.freedesktop.UPower");
const QString displayDevice = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString upowerDevice = QStringLiteral("org.freedesktop.UPower.Device");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

DeviceServices& DeviceServices::shared() {
    if (installed != nullptr) {
        return *installed;
    }
    static DesktopDeviceServices* const desktop = new DesktopDeviceServices();
    return *desktop;
}

void DeviceServices::install(DeviceServices* services) { installed = services; }

DesktopDeviceServices::DesktopDeviceServices(QObject* parent) : QObject(parent) {}

DesktopDeviceServices::~DesktopDeviceServices() = default;

DeviceServices::ApplicationState DesktopDeviceServices::applicationState() const {
    if (watched == nullptr || watched->isHidden() || watched->isMinimized()) {
        return ApplicationState::Background;
    }
    return watched->isActiveWindow() ? ApplicationState::Active : ApplicationState::Inactive;
}

// A desktop app keeps working in the background for as long as it likes.
double DesktopDeviceServices::backgroundTimeRemaining() const { return UnlimitedBackgroundTime; }

DeviceServices::BackgroundTaskId DesktopDeviceServices::beginBackgroundTask(std::function<void()> expiry) {
    const BackgroundTaskId task = nextTask++;
    tasks.emplace(task, std::move(expiry));
    return task;
}

void DesktopDeviceServices::endBackgroundTask(BackgroundTaskId task) { tasks.erase(task); }

// The power service's display device: UPower's states 1 charging, 2 discharging, 3 empty,
// 4 fully charged, 5 pending charge, 6 pending discharge.
DeviceServices::BatteryState DesktopDeviceServices::batteryState() const {
    QDBusInterface properties(upowerService, displayDevice, propertiesInterface, QDBusConnection::systemBus());
    if (!properties.isValid()) {
        return BatteryState::Unknown;
    }
    const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), upowerDevice, QStringLiteral("State"));
    if (!reply.isValid()) {
        return BatteryState::Unknown;
    }
    switch (reply.value().variant().toUInt()) {
    case 1:
    case 5:
        return BatteryState::Charging;
    case 2:
    case 3:
    case 6:
        return BatteryState::Unplugged;
    case 4:
        return BatteryState::Full;
    default:
        return BatteryState::Unknown;
    }
}

void DesktopDeviceServices::setBatteryMonitoring(bool enabled, std::function<void()> changed) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (monitoring && bus.isConnected()) {
        bus.disconnect(upowerService, displayDevice, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                       SLOT(powerChanged()));
    }
    monitoring = enabled;
    batteryChanged = enabled ? std::move(changed) : std::function<void()>();
    if (enabled && bus.isConnected()) {
        bus.connect(upowerService, displayDevice, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                    SLOT(powerChanged()));
    }
}

void DesktopDeviceServices::powerChanged() {
    if (batteryChanged) {
        batteryChanged();
    }
}

// The idle timer is the session's screen saver: inhibited while set.
void DesktopDeviceServices::setIdleTimerDisabled(bool disabled) {
    QDBusInterface screenSaver(screenSaverService, screenSaverPath, screenSaverService, QDBusConnection::sessionBus());
    if (disabled && inhibitCookie == 0) {
        if (!screenSaver.isValid()) {
            return;
        }
        const QDBusReply<uint> reply =
            screenSaver.call(QStringLiteral("Inhibit"), QStringLiteral("Zelk"), QStringLiteral("Push to talk"));
        if (reply.isValid()) {
            inhibitCookie = reply.value();
        }
    } else if (!disabled && inhibitCookie != 0) {
        if (screenSaver.isValid()) {
            screenSaver.call(QStringLiteral("UnInhibit"), inhibitCookie);
        }
        inhibitCookie = 0;
    }
}

std::uint32_t DesktopDeviceServices::presentLocalNotification(const QString& body, const QString& actionTitle,
                                                              const QString& sound) {
    if (!sound.isEmpty()) {
        notificationSound = std::make_unique<SystemSound>(sound);
        notificationSound->play();
    }
    QDBusInterface notifications(notificationsService, notificationsPath, notificationsService,
                                 QDBusConnection::sessionBus());
    if (!notifications.isValid()) {
        appLog(QStringLiteral("No notification service: ") + body);
        return 0;
    }
    QStringList actions;
    if (!actionTitle.isEmpty()) {
        actions << QStringLiteral("default") << actionTitle;
    }
    const QDBusReply<uint> reply =
        notifications.call(QStringLiteral("Notify"), QStringLiteral("Zelk"), uint(0), QStringLiteral("zelk"),
                           QStringLiteral("Zelk"), body, actions, QVariantMap(), int(-1));
    return reply.isValid() ? reply.value() : 0;
}

void DesktopDeviceServices::cancelLocalNotification(std::uint32_t notification) {
    QDBusInterface notifications(notificationsService, notificationsPath, notificationsService,
                                 QDBusConnection::sessionBus());
    if (notification != 0 && notifications.isValid()) {
        notifications.call(QStringLiteral("CloseNotification"), uint(notification));
    }
}

bool DesktopDeviceServices::openURL(const QUrl& url) { return QDesktopServices::openUrl(url); }
