#pragma once

#include "Classes/Shell/DeviceServices.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <map>
#include <memory>

class QWidget;
class SystemSound;

// The desktop's services: background is the window minimised or hidden; the power supply comes
// from the freedesktop power service (UPower) over the system bus; the idle timer is the
// session's screen-saver inhibition; notifications go to the freedesktop notification service;
// addresses open with the desktop's handlers.
class DesktopDeviceServices : public QObject, public DeviceServices {
    Q_OBJECT

public:
    explicit DesktopDeviceServices(QObject* parent = nullptr);
    ~DesktopDeviceServices() override;

    // The window whose state tells foreground from background.
    void setWindow(QWidget* window) { watched = window; }

    bool multitaskingSupported() const override { return true; }
    ApplicationState applicationState() const override;
    double backgroundTimeRemaining() const override;
    BackgroundTaskId beginBackgroundTask(std::function<void()> expiry) override;
    void endBackgroundTask(BackgroundTaskId task) override;
    BatteryState batteryState() const override;
    void setBatteryMonitoring(bool enabled, std::function<void()> changed) override;
    void setIdleTimerDisabled(bool disabled) override;
    bool idleTimerDisabled() const override { return inhibitCookie != 0; }
    std::uint32_t presentLocalNotification(const QString& body, const QString& actionTitle,
                                           const QString& sound) override;
    void cancelLocalNotification(std::uint32_t notification) override;
    bool openURL(const QUrl& url) override;

private slots:
    void powerChanged();

private:

    QPointer<QWidget> watched;
    BackgroundTaskId nextTask = 1;
    std::map<BackgroundTaskId, std::function<void()>> tasks;
    std::function<void()> batteryChanged;
    bool monitoring = false;
    std::uint32_t inhibitCookie = 0;
    std::unique_ptr<SystemSound> notificationSound;
};
