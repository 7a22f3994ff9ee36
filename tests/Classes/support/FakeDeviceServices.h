#pragma once

// The desktop's services as a test sets them: the application's state, background time, the
// power supply; it records background tasks, notifications, opened addresses and the idle
// timer. Installed for its lifetime.

#include "Classes/Shell/DeviceServices.h"

#include <QtCore/QStringList>

#include <map>
#include <vector>

class FakeDeviceServices final : public DeviceServices {
public:
    struct Notification {
        QString body;
        QString actionTitle;
        QString sound;
    };

    FakeDeviceServices() { DeviceServices::install(this); }
    ~FakeDeviceServices() override { DeviceServices::install(nullptr); }
    FakeDeviceServices(const FakeDeviceServices&) = delete;
    FakeDeviceServices& operator=(const FakeDeviceServices&) = delete;

    bool multitaskingSupported() const override { return multitasking; }
    ApplicationState applicationState() const override { return state; }
    double backgroundTimeRemaining() const override { return timeRemaining; }
    BackgroundTaskId beginBackgroundTask(std::function<void()> expiry) override {
        const BackgroundTaskId task = nextTask++;
        tasks.emplace(task, std::move(expiry));
        return task;
    }
    void endBackgroundTask(BackgroundTaskId task) override { tasks.erase(task); }
    BatteryState batteryState() const override { return battery; }
    void setBatteryMonitoring(bool enabled, std::function<void()> changed) override {
        monitoring = enabled;
        batteryChanged = enabled ? std::move(changed) : std::function<void()>();
    }
    void setIdleTimerDisabled(bool disabled) override { idleDisabled = disabled; }
    bool idleTimerDisabled() const override { return idleDisabled; }
    bool callInProgress() const override { return inCall; }
    std::uint32_t presentLocalNotification(const QString& body, const QString& actionTitle,
                                           const QString& sound) override {
        notifications.push_back(Notification{body, actionTitle, sound});
        return static_cast<std::uint32_t>(notifications.size());
    }
    void cancelLocalNotification(std::uint32_t notification) override { cancelled.push_back(notification); }
    bool openURL(const QUrl& url) override {
        opened.append(url.toString(QUrl::FullyEncoded));
        return true;
    }

    // Changes the power supply and tells the monitor, when on.
    void changeBattery(BatteryState value) {
        battery = value;
        if (batteryChanged) {
            batteryChanged();
        }
    }
    std::size_t runningTasks() const { return tasks.size(); }

    bool multitasking = true;
    ApplicationState state = ApplicationState::Active;
    double timeRemaining = UnlimitedBackgroundTime;
    BatteryState battery = BatteryState::Unknown;
    bool monitoring = false;
    bool idleDisabled = false;
    bool inCall = false;
    std::vector<Notification> notifications;
    std::vector<std::uint32_t> cancelled;
    QStringList opened;

private:
    BackgroundTaskId nextTask = 1;
    std::map<BackgroundTaskId, std::function<void()>> tasks;
    std::function<void()> batteryChanged;
};
