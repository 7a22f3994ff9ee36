// What reaches a running app from outside its windows: the messages a later start of the program
// hands over its socket ("show", "open <address>", "push <JSON>"), and push payloads and "zelk:"
// addresses themselves, handled by the app delegate in each application state. Whatever they
// hold, the delegate shows plain text, tunes only a frequency in range and never ends the app.

#include "Classes/Services/Settings.h"
#include "Classes/Shell/InstanceChannel.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "tests/Classes/support/FakeDeviceServices.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct SApp {
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<FakeDeviceServices> device;
    std::unique_ptr<ZelkAppDelegate> delegate;
};

// Never destroyed, as the application object: windows cannot go once the program is ending
// (their drawing contexts' thread data is gone by then). Only the folder is removed.
SApp& app() {
    static SApp* const value = new SApp;
    return *value;
}

// Payloads and addresses shaped as the app's own, with the input's values in them.
QByteArray payload(FuzzedDataProvider& input) {
    QJsonObject alert;
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        alert.insert(QStringLiteral("body"), QString::fromStdString(input.ConsumeRandomLengthString(64)));
        break;
    case 1: {
        const char* const keys[] = {"MESSAGE_LOG_FRIEND_REQUEST", "MESSAGE_LOG_CHANNEL_ANNOUNCEMENT",
                                    "MESSAGE_LOG_KEY_RETURNED", "NO_SUCH_KEY"};
        alert.insert(QStringLiteral("loc-key"), input.ConsumeBool()
                                                    ? QString::fromLatin1(input.PickValueInArray(keys))
                                                    : QString::fromStdString(input.ConsumeRandomLengthString(24)));
        QJsonArray arguments;
        for (int count = input.ConsumeIntegralInRange<int>(0, 6); count > 0; --count) {
            arguments.append(input.ConsumeBool() ? QJsonValue(QString::fromStdString(input.ConsumeRandomLengthString(24)))
                                                 : QJsonValue(input.ConsumeFloatingPoint<double>()));
        }
        alert.insert(QStringLiteral("loc-args"), arguments);
        break;
    }
    default:
        break;
    }
    QJsonObject aps;
    aps.insert(QStringLiteral("alert"), input.ConsumeBool()
                                            ? QJsonValue(alert)
                                            : QJsonValue(QString::fromStdString(input.ConsumeRandomLengthString(64))));
    QJsonObject object;
    object.insert(QStringLiteral("aps"), aps);
    if (input.ConsumeBool()) {
        QJsonObject zelk;
        zelk.insert(QStringLiteral("web-id"), QString::fromStdString(input.ConsumeRandomLengthString(16)));
        object.insert(QStringLiteral("zelk"), zelk);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray address(FuzzedDataProvider& input) {
    const char* const commands[] = {"tune", "terms", "other", ""};
    const char* const fragments[] = {"123", "0", "9999999", "99999999", "-1", "accept", "4294967396", "1e3", ""};
    QByteArray text = "zelk:?" + QByteArray(input.PickValueInArray(commands)) + '#';
    text += input.ConsumeBool() ? QByteArray(input.PickValueInArray(fragments))
                                : QByteArray::fromStdString(input.ConsumeRandomLengthString(24));
    return text;
}

// The bytes of one message on the program's socket.
QByteArray message(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return "push " + payload(input) + '\n';
    case 1:
        return "open " + address(input) + '\n';
    case 2:
        return "show\n";
    default: {
        const std::string bytes = input.ConsumeRandomLengthString(512);
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    }
}

} // namespace

// fontconfig keeps what it reads of the fonts when the first alert is drawn, past the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app().folder = std::make_unique<QTemporaryDir>();
    if (!app().folder->isValid()) {
        std::abort();
    }
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "ZELK_HOME", "XDG_RUNTIME_DIR"}) {
        qputenv(name, (app().folder->path() + QLatin1Char('/') + QString::fromLatin1(name)).toUtf8());
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", (app().folder->path() + "/no-session-bus").toUtf8());
    static QApplication* const application = new QApplication(*argc, *argv);
    (void)application;
    app().device = std::make_unique<FakeDeviceServices>();
    app().delegate = std::make_unique<ZelkAppDelegate>();
    ZelkAppDelegate::setPushPagePresenter([](const QString&) -> QWidget* { return nullptr; });
    std::atexit([] { app().folder->remove(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const DeviceServices::ApplicationState states[] = {DeviceServices::ApplicationState::Active,
                                                       DeviceServices::ApplicationState::Inactive,
                                                       DeviceServices::ApplicationState::Background};
    app().device->state = input.PickValueInArray(states);
    const QByteArray bytes = message(input);
    if (const std::optional<InstanceMessage> received = InstanceChannel::parse(bytes)) {
        app().delegate->handleInstanceMessage(*received);
    }
    const int channel = Settings::sharedSettings().channel();
    if (channel < 0 || channel > 9999999) {
        std::abort();
    }
    // Alerts replaced by later ones go now, as the event loop would let them; the fake's records
    // of notifications and addresses start afresh.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app().device->notifications.clear();
    app().device->cancelled.clear();
    app().device->opened.clear();
    return 0;
}
