#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <cstdint>
#include <functional>

// What the shell asks of the desktop in place of a phone's application services: whether the
// app runs in the background (its window minimised or hidden), how long it may keep working
// there, the power supply, the screen saver, desktop notifications and opening addresses. The
// app uses DesktopDeviceServices; tests install a fake. Main thread.
class DeviceServices {
public:
    enum class ApplicationState { Active, Inactive, Background };
    enum class BatteryState { Unknown, Unplugged, Charging, Full };
    // A held background task; 0 is the invalid identifier.
    using BackgroundTaskId = std::uint64_t;
    static constexpr BackgroundTaskId InvalidBackgroundTask = 0;
    // Background time without a limit (the app is in the foreground).
    static constexpr double UnlimitedBackgroundTime = 1.0e9;

    virtual ~DeviceServices() = default;

    // The services in use: the one installed last, else the desktop's.
    static DeviceServices& shared();
    // Installs services (null goes back to the desktop's); the caller keeps them alive.
    static void install(DeviceServices* services);

    virtual bool multitaskingSupported() const = 0;
    virtual ApplicationState applicationState() const = 0;
    // Seconds the app may still work in the background; any thread.
    virtual double backgroundTimeRemaining() const = 0;
    // Holds the app at work in the background until ended; expiry runs on the main thread when
    // the time runs out first.
    virtual BackgroundTaskId beginBackgroundTask(std::function<void()> expiry) = 0;
    virtual void endBackgroundTask(BackgroundTaskId task) = 0;

    virtual BatteryState batteryState() const = 0;
    // Battery monitoring: changed runs on the main thread for every change while on.
    virtual void setBatteryMonitoring(bool enabled, std::function<void()> changed) = 0;
    // Keeps the screen saver and sleep away while set.
    virtual void setIdleTimerDisabled(bool disabled) = 0;
    virtual bool idleTimerDisabled() const = 0;

    // Whether a phone call is in progress (a desktop has none).
    virtual bool callInProgress() const { return false; }
    // Presents a desktop notification now and answers an id for cancelling it (0: none shown).
    // The action title is empty for a notification without an action; the sound is a resource
    // name, empty for none.
    virtual std::uint32_t presentLocalNotification(const QString& body, const QString& actionTitle,
                                                   const QString& sound) = 0;
    virtual void cancelLocalNotification(std::uint32_t notification) = 0;
    // Opens an address with the desktop (web pages, mail); false when nothing took it.
    virtual bool openURL(const QUrl& url) = 0;
};
