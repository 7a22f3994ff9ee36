#pragma once

// The whole app against the loopback test platform, in process: the platform started with the
// accounts "alice" and "bob" (password "secret"), a virtual sound device, the desktop's
// services faked, the settings store pointed at the platform (host, port, CA; tips off), and
// the app delegate launched the way the program does. signIn() seeds an account's credentials,
// launches and waits until the talk screen is tuned; the screen, its client and the platform
// are then the test's to drive.
//
//     TalkScreenFixture fixture;
//     ASSERT_TRUE(fixture.signIn("alice"));
//     MainViewController* screen = fixture.screen();
//
// Programs using it link `testplatform`. The key store lives in a folder of the fixture's own,
// so every fixture's first sign-in makes its keys.

#include "Classes/Services/AlertView.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"
#include "Client/CDistributedGandryClient.h"
#include "Platform/CKeyStore.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "tests/Classes/support/FakeDeviceServices.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/support/QtTestSupport.h"
#include "tools/testplatform/CTestPlatform.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <google/protobuf/message_lite.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TalkScreenFixture {
public:
    static constexpr std::chrono::seconds WAIT{30};

    // Options with the two accounts and the platform's log off.
    static TestPlatform::CPlatformOptions accountOptions() {
        TestPlatform::CPlatformOptions options;
        options.log = false;
        options.accounts.addAccount("alice", "secret");
        options.accounts.addAccount("bob", "secret");
        return options;
    }

    explicit TalkScreenFixture(TestPlatform::CPlatformOptions options = accountOptions(),
                               CVirtualAudioDevice::Mode audioMode = CVirtualAudioDevice::ModeStep)
        : platform(std::move(options)), zelkHome("ZELK_HOME", home.path()), device(48000, 480, audioMode) {
        CAudioEngine::setDevice(&device);
        platform.start();
        pointSettingsAtPlatform();
    }

    ~TalkScreenFixture() {
        delegate.reset();
        // Deferred deletions and queued reports of the app run before the platform goes; windows
        // the app left without a parent (an alert of a model, say) close with it.
        QCoreApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            window->deleteLater();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform.stop();
        CAudioEngine::setDevice(nullptr);
    }

    TalkScreenFixture(const TalkScreenFixture&) = delete;
    TalkScreenFixture& operator=(const TalkScreenFixture&) = delete;

    // Host, port and CA of the platform, tips off, frequency 100 stored, no ignores, not a first run.
    void pointSettingsAtPlatform() {
        Settings& settings = Settings::sharedSettings();
        settings.setControlHost(QStringLiteral("localhost"));
        settings.setControlPort(platform.controlPort());
        settings.setControlCAFile(QString::fromStdString(platform.caFile()));
        settings.setShowTipsOnStartup(false);
        settings.setChannel(100);
        settings.setIgnoreList(QStringList());
        settings.setBackgroundingEnabled(true);
        settings.setBackgroundNotifications(true);
        // Not a first run after installation, so no featured channels cover the talk screen.
        settings.setInstallationFirstRun(false);
    }

    // Stores the credentials the launch signs in with (a guest: an empty user name).
    void seedAccount(const QString& username, const QString& password = QStringLiteral("secret")) {
        Settings& settings = Settings::sharedSettings();
        settings.setSigninType(Settings::SignInTypeZelk);
        settings.setUsername(username);
        settings.setPassword(password);
    }

    // The files of the device's key pair in the fixture's key store (public, then private half).
    std::vector<std::string> keyItemPaths() const {
        const Platform::CKeyStore store(home.path());
        std::vector<std::string> paths;
        for (const char* half : {"Mottkm5.Mswvwk.publicKey", "Mottkm5.Mswvwk.privateKey"}) {
            const Platform::Bytes tag(half, half + std::strlen(half) + 1);
            paths.push_back(store.itemPath(Platform::CKeyStore::ItemClassKey, Platform::CKeyStore::KeyTypeRSA, tag));
        }
        return paths;
    }

    // Puts bytes that are no key store item where the device's key pair is kept.
    bool damageKeyItems() const {
        for (const std::string& path : keyItemPaths()) {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            if (file == nullptr) {
                return false;
            }
            std::fputs("not an item at all", file);
            std::fclose(file);
        }
        return true;
    }

    // Makes the app delegate and launches it, as the program does.
    bool launch(const ZelkLaunchOptions& options = ZelkLaunchOptions()) {
        delegate = std::make_unique<ZelkAppDelegate>();
        return delegate->didFinishLaunching(options);
    }

    // Seeds the account, launches and waits until tuned.
    bool signIn(const QString& username, const QString& password = QStringLiteral("secret")) {
        seedAccount(username, password);
        return launch() && waitUntilTuned();
    }

    // Signs in as a guest the way the guest page does: the sign-in screens first, then the talk
    // screen and a sign-in run; waits until tuned.
    bool signInAsGuest() {
        seedAccount(QString(), QString(""));
        if (!launch()) {
            return false;
        }
        delegate->switchToMain();
        delegate->mainViewController()->startAuthentication();
        return waitUntilTuned();
    }

    // The platform drops the signed-in client's control connection, as a network failure would;
    // waits until the reconnection countdown has begun.
    bool loseConnection() {
        if (client() == nullptr ||
            !platform.dropConnection(platform.controlConnectionOf(client()->getGandryId()))) {
            return false;
        }
        return waitUntil([this] { return delegate->reconnectionAlert() != nullptr; });
    }

    // The talk screen tuned with the public view in front and idle.
    bool isTuned() const {
        MainViewController* talk = screen();
        return talk != nullptr && talk->gandryStatus() == StatusTuned && talk->pttState() == MainViewController::StatePublic &&
               talk->pttPublicState() == MainViewController::PublicIdle;
    }
    bool waitUntilTuned() { return waitUntil([this] { return isTuned(); }); }

    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = WAIT) {
        return TestSupport::waitUntil(condition, timeout);
    }

    // The broadcast server calls the client (its "ClientBroadcastService": 0 a node update, 1 a
    // participant update) while the main thread goes on turning, since the client waits for the
    // screen to handle node updates; waits for the client's answer.
    bool callOnBroadcastConnection(uint32_t method, const google::protobuf::MessageLite& request) {
        const std::vector<int> connections = platform.broadcastConnectionsOf(client()->getGandryId());
        if (connections.empty()) {
            return false;
        }
        const uint32_t id = platform.callClient(connections.back(), "ClientBroadcastService", method, request);
        bool answered = false;
        return id != 0 && waitUntil([&] {
                   answered = answered ||
                              platform.waitForClientAnswer(connections.back(), id, std::chrono::milliseconds(0)).has_value();
                   return answered;
               });
    }

    MainViewController* screen() const { return delegate ? delegate->mainViewController() : nullptr; }
    CDistributedGandryClient* client() const { return screen() != nullptr ? screen()->gandryClient() : nullptr; }

    TestPlatform::CTestPlatform platform;
    TestSupport::CTemporaryFolder home;
    TestSupport::CEnvironmentGuard zelkHome;
    CVirtualAudioDevice device;
    FakeDeviceServices deviceServices;
    std::unique_ptr<ZelkAppDelegate> delegate;
};
