// The desktop's device services against fake freedesktop services on a private bus of the run
// (the power service's system bus is the same private bus): notifications shown and closed, the
// screen saver inhibited and released, the power supply read and its changes told.

#include "Classes/Shell/DesktopDeviceServices.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// org.freedesktop.Notifications: records what it was asked.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString summary;
        QString body;
        QStringList actions;
    };
    std::vector<Shown> shown;
    std::vector<uint> closed;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        shown.push_back(Shown{summary, body, actions});
        return static_cast<uint>(shown.size()) + 40;
    }
    void CloseNotification(uint id) { closed.push_back(id); }
};

// org.freedesktop.ScreenSaver: hands out cookies and takes them back.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    std::vector<uint> inhibited;
    std::vector<uint> released;

public slots:
    uint Inhibit(const QString&, const QString&) {
        inhibited.push_back(static_cast<uint>(inhibited.size()) + 7);
        return inhibited.back();
    }
    void UnInhibit(uint cookie) { released.push_back(cookie); }
};

// UPower's display device: its State property, changed by the test.
class FakePowerDevice : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower.Device")
    Q_PROPERTY(uint State READ state)

public:
    uint state() const { return stateValue; }
    void change(uint value) {
        stateValue = value;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.UPower.Device") << QVariantMap{{QStringLiteral("State"), value}}
               << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }

private:
    uint stateValue = 2;
};

// The fakes answer on a thread of their own, so that the services' blocking calls from the main
// thread (over the separate system-bus connection, too) find them free.
class DesktopDeviceServicesOnABus : public ::testing::Test {
protected:
    DesktopDeviceServicesOnABus() {
        fakes.start();
        for (QObject* fake : std::initializer_list<QObject*>{&notifications, &screenSaver, &power}) {
            fake->moveToThread(&fakes);
        }
    }
    ~DesktopDeviceServicesOnABus() override {
        fakes.quit();
        fakes.wait();
    }

    void SetUp() override {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_FALSE(address.isEmpty()) << "run under dbus-run-session";
        // The power service's bus is the run's private bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.UPower")));
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice"), &power,
                                       QDBusConnection::ExportAllProperties));
    }
    void TearDown() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        for (const char* path : {"/org/freedesktop/Notifications", "/org/freedesktop/ScreenSaver",
                                 "/org/freedesktop/UPower/devices/DisplayDevice"}) {
            bus.unregisterObject(QString::fromLatin1(path));
        }
        for (const char* name : {"org.freedesktop.Notifications", "org.freedesktop.ScreenSaver", "org.freedesktop.UPower"}) {
            bus.unregisterService(QString::fromLatin1(name));
        }
    }

    QThread fakes;
    FakeNotifications notifications;
    FakeScreenSaver screenSaver;
    FakePowerDevice power;
};

TEST_F(DesktopDeviceServicesOnABus, NotificationsAreShownWithTheirActionAndClosed) {
    DesktopDeviceServices services;
    const std::uint32_t first = services.presentLocalNotification(QStringLiteral("Lost"), QStringLiteral("Retry"), QString());
    const std::uint32_t second = services.presentLocalNotification(QStringLiteral("Back"), QString(), QString());
    ASSERT_EQ(notifications.shown.size(), 2u);
    EXPECT_EQ(notifications.shown[0].body, "Lost");
    EXPECT_EQ(notifications.shown[0].actions, (QStringList{"default", "Retry"}));
    EXPECT_TRUE(notifications.shown[1].actions.isEmpty());
    EXPECT_EQ(first, 41u);
    EXPECT_EQ(second, 42u);
    services.cancelLocalNotification(first);
    EXPECT_EQ(notifications.closed, std::vector<uint>{41u});
}

TEST_F(DesktopDeviceServicesOnABus, TheIdleTimerInhibitsTheScreenSaverOnceAndReleasesIt) {
    DesktopDeviceServices services;
    services.setIdleTimerDisabled(true);
    services.setIdleTimerDisabled(true);
    EXPECT_TRUE(services.idleTimerDisabled());
    EXPECT_EQ(screenSaver.inhibited, std::vector<uint>{7u});
    services.setIdleTimerDisabled(false);
    EXPECT_FALSE(services.idleTimerDisabled());
    EXPECT_EQ(screenSaver.released, std::vector<uint>{7u});
}

TEST_F(DesktopDeviceServicesOnABus, ThePowerSupplyIsReadAndItsChangesTold) {
    struct Case {
        uint upower;
        DeviceServices::BatteryState state;
    };
    DesktopDeviceServices services;
    int changes = 0;
    services.setBatteryMonitoring(true, [&] { ++changes; });
    for (const Case& test : {Case{1, DeviceServices::BatteryState::Charging}, Case{2, DeviceServices::BatteryState::Unplugged},
                             Case{4, DeviceServices::BatteryState::Full}, Case{0, DeviceServices::BatteryState::Unknown}}) {
        SCOPED_TRACE(test.upower);
        const int before = changes;
        QMetaObject::invokeMethod(&power, [this, value = test.upower] { power.change(value); }, Qt::BlockingQueuedConnection);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return changes > before; }, std::chrono::seconds(10)));
        EXPECT_EQ(services.batteryState(), test.state);
    }
    services.setBatteryMonitoring(false, nullptr);
    const int before = changes;
    QMetaObject::invokeMethod(&power, [this] { power.change(1); }, Qt::BlockingQueuedConnection);
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(changes, before);
}

} // namespace

#include "DesktopDeviceServicesOnABus.moc"
