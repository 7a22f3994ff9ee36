#include "Classes/Shell/DesktopDeviceServices.h"

#include <QtGui/QDesktopServices>
#include <QtWidgets/QWidget>

namespace {

DeviceServices* installed = nullptr;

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

double DesktopDeviceServices::backgroundTimeRemaining() const { return UnlimitedBackgroundTime; }

DeviceServices::BackgroundTaskId DesktopDeviceServices::beginBackgroundTask(std::function<void()> expiry) {
    const BackgroundTaskId task = nextTask++;
    tasks.emplace(task, std::move(expiry));
    return task;
}

void DesktopDeviceServices::endBackgroundTask(BackgroundTaskId task) { tasks.erase(task); }

DeviceServices::BatteryState DesktopDeviceServices::batteryState() const { return BatteryState::Unknown; }

void DesktopDeviceServices::setBatteryMonitoring(bool enabled, std::function<void()> changed) {
    monitoring = enabled;
    batteryChanged = enabled ? std::move(changed) : std::function<void()>();
}

void DesktopDeviceServices::setIdleTimerDisabled(bool) {}

std::uint32_t DesktopDeviceServices::presentLocalNotification(const QString&, const QString&, const QString&) {
    return 0;
}

void DesktopDeviceServices::cancelLocalNotification(std::uint32_t) {}

bool DesktopDeviceServices::openURL(const QUrl& url) { return QDesktopServices::openUrl(url); }

void DesktopDeviceServices::powerChanged() {}
