// Pushes and the "zelk:" scheme: the device token's text, its registration with the web API fake,
// payloads by web id and application state, addresses against the loopback platform, and the
// socket through which a later start of the program hands over its address.

#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/InstanceChannel.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tests/support/CFakeWebApi.h"
#include "tests/support/CLogCapture.h"
#include "tests/support/PlainListener.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtGui/QDesktopServices>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using TestSupport::CFakeWebApi;

QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

QString appText(const char* key) { return StringTable::text(QStringLiteral("ZelkAppDelegate"), QString::fromLatin1(key)); }

// Records the pushed pages the delegate presents.
struct PushPages {
    PushPages() {
        ZelkAppDelegate::setPushPagePresenter([this](const QString& webId) -> QWidget* {
            webIds.append(webId);
            auto* page = new QWidget();
            page->setObjectName(QStringLiteral("pushPage"));
            return page;
        });
    }
    ~PushPages() { ZelkAppDelegate::setPushPagePresenter(nullptr); }
    QStringList webIds;
};

// The app launched to its sign-in screens (no password stored).
bool launchSignedOut(TalkScreenFixture& fixture, const ZelkLaunchOptions& options = ZelkLaunchOptions()) {
    fixture.seedAccount(QStringLiteral("alice"), QString(""));
    return fixture.launch(options);
}

TEST(PushAndAddressTest, TheDeviceTokenIsStoredAsLowerCaseHexadecimalText) {
    ZelkAppDelegate delegate;
    const struct {
        QByteArray token;
        const char* text;
    } cases[] = {{QByteArray("\x0a\xff", 2), "0aff"}, {QByteArray("\x00\x10\xab", 3), "0010ab"}};
    for (const auto& test : cases) {
        delegate.didRegisterForRemoteNotifications(test.token);
        EXPECT_EQ(Settings::sharedSettings().apnsToken(), test.text);
    }
    Settings::sharedSettings().setApnsToken(QString());
}

// After the sign-in the token goes to "apns/Register.php" once; a success sets the flag and a
// later try is only logged. Failures are only logged, never with the password.
TEST(PushAndAddressTest, TheTokenIsRegisteredOncePerRunAndFailuresAreOnlyLogged) {
    CFakeWebApi fake;
    const std::string script = "/zelk_app/apns/Register.php";
    fake.answer(script, CFakeWebApi::CAnswer{200, R"({"status":"ok"})"});
    TalkScreenFixture fixture;
    Settings& settings = Settings::sharedSettings();
    settings.setWebAPIBase(QString::fromStdString(fake.baseUrl()));
    settings.setWebAPICAFile(QString::fromStdString(fake.caFile()));
    settings.setApnsToken(QStringLiteral("0aff"));
    settings.setRegisteredApnsTokenWithServer(false);
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    ASSERT_TRUE(fixture.waitUntil([&] { return settings.registeredApnsTokenWithServer(); }));
    ASSERT_EQ(fake.requestCount(), 1u);
    EXPECT_EQ(fake.requestLines()[0], "GET " + script + "?username=alice&password=secret&udid=&token=0aff HTTP/1.1");

    MainViewController* screen = fixture.screen();
    {
        TestSupport::CLogCapture log(2);
        screen->registerApnsTokenWithServer();
        EXPECT_TRUE(log.waitFor("Not registering apns token with server"));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.requestCount(), 1u);

    // A password with characters that mean something in a query.
    screen->setGandryPassword(QStringLiteral("p&ss w%rd"));
    CFakeWebApi::CAnswer cut;
    cut.closeWithoutAnswer = true;
    const struct {
        const char* name;
        CFakeWebApi::CAnswer answer;
        const char* logged;
    } cases[] = {
        {"failure", {200, R"({"status":"failure","error":"unknown token"})"}, "Failed to register apns: unknown token"},
        {"not JSON", {200, "<html>busy</html>", "text/html"}, "Invalid response from server apns resisteration"},
        {"no status", {200, R"({"error":"later"})"}, "Failed to register apns: later"},
        {"missing page", {404, ""}, "Registeration request failed: "},
        {"no answer", cut, "Registeration request failed: "},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        settings.setRegisteredApnsTokenWithServer(false);
        fake.answer(script, test.answer);
        const size_t before = fake.requestCount();
        TestSupport::CLogCapture log(2);
        screen->registerApnsTokenWithServer();
        // The answer is read on this thread's loop.
        ASSERT_TRUE(fixture.waitUntil([&] { return log.text().find(test.logged) != std::string::npos; }));
        // Qt asks again once when a connection closes without an answer.
        EXPECT_GT(fake.requestCount(), before);
        EXPECT_NE(fake.requestLines().back().find("password=p%26ss%20w%25rd&"), std::string::npos);
        EXPECT_FALSE(settings.registeredApnsTokenWithServer());
        const std::string text = log.text();
        EXPECT_EQ(text.find("p%26ss"), std::string::npos) << text;
        EXPECT_EQ(text.find("p&ss"), std::string::npos) << text;
        EXPECT_EQ(text.find("password="), std::string::npos) << text;
    }
    settings.setApnsToken(QString());
    settings.setRegisteredApnsTokenWithServer(false);
}

// The token registration carries the password: with a web API address that is not HTTPS it is
// never sent, only logged.
TEST(PushAndAddressTest, TheTokenIsNeverSentToAnAddressThatIsNotHttps) {
    TestSupport::PlainListener plain;
    TalkScreenFixture fixture;
    Settings& settings = Settings::sharedSettings();
    const QString secureBase = settings.webAPIBase();
    settings.setWebAPIBase(QStringLiteral("http://127.0.0.1:%1/zelk_app").arg(plain.port()));
    settings.setApnsToken(QStringLiteral("0aff"));
    settings.setRegisteredApnsTokenWithServer(false);
    TestSupport::CLogCapture log(2);
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    EXPECT_TRUE(log.waitFor("Registeration request failed: the web API's address is not an HTTPS address"));
    fixture.waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(plain.connections, 0);
    EXPECT_FALSE(plain.received.contains("secret"));
    EXPECT_FALSE(settings.registeredApnsTokenWithServer());
    settings.setApnsToken(QString());
    settings.setWebAPIBase(secureBase);
}

// What a payload does by its web id and the application's state.
TEST(PushAndAddressTest, APayloadActsByItsWebIdAndTheApplicationsState) {
    using State = DeviceServices::ApplicationState;
    enum class Shown { Nothing, TwoButtonAlert, OneButtonAlert, Page, Notification };
    const struct {
        const char* name;
        const char* payload;
        State state;
        Shown shown;
    } cases[] = {
        {"web id, active", R"({"zelk":{"web-id":"w1"},"aps":{"alert":"News"}})", State::Active, Shown::TwoButtonAlert},
        {"web id, inactive", R"({"zelk":{"web-id":"w1"},"aps":{"alert":"News"}})", State::Inactive, Shown::Page},
        {"web id, background", R"({"zelk":{"web-id":"w1"},"aps":{"alert":"News"}})", State::Background, Shown::Nothing},
        {"text, active", R"({"aps":{"alert":"News"}})", State::Active, Shown::OneButtonAlert},
        {"text, background", R"({"aps":{"alert":"News"}})", State::Background, Shown::Notification},
        {"text, inactive", R"({"aps":{"alert":"News"}})", State::Inactive, Shown::Nothing},
        {"web id not text", R"({"zelk":{"web-id":7},"aps":{"alert":"News"}})", State::Active, Shown::OneButtonAlert},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TalkScreenFixture fixture;
        PushPages pages;
        ASSERT_TRUE(launchSignedOut(fixture));
        fixture.deviceServices.state = test.state;
        fixture.delegate->didReceiveRemoteNotification(json(test.payload));
        AlertView* alert = fixture.delegate->pushAlert();
        const bool alertShown = test.shown == Shown::TwoButtonAlert || test.shown == Shown::OneButtonAlert;
        ASSERT_EQ(alert != nullptr, alertShown);
        EXPECT_EQ(pages.webIds, test.shown == Shown::Page ? QStringList{"w1"} : QStringList());
        EXPECT_EQ(fixture.deviceServices.notifications.size(), test.shown == Shown::Notification ? 1u : 0u);
        if (test.shown == Shown::Notification) {
            EXPECT_EQ(fixture.deviceServices.notifications[0].body, "News");
            EXPECT_EQ(fixture.deviceServices.notifications[0].actionTitle, "");
        }
        if (!alertShown) {
            continue;
        }
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowTitle().isEmpty() ? alert->text() : alert->windowTitle(),
                  appText("ALERT_PUSH_NOTIFICATION_TITLE"));
        EXPECT_EQ(alert->informativeText(), "News");
        if (test.shown == Shown::OneButtonAlert) {
            ASSERT_EQ(alert->numberOfButtons(), 1);
            EXPECT_EQ(alert->buttonTitleAtIndex(0), appText("ALERT_PUSH_NOTIFICATION_BUTTON_DISMISS"));
            continue;
        }
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), appText("ALERT_WEB_PUSH_NOTIFICATION_BUTTON_DISMISS"));
        EXPECT_EQ(alert->buttonTitleAtIndex(1), appText("ALERT_WEB_PUSH_NOTIFICATION_BUTTON_VIEW"));
        // The first button only closes it; the second opens the page of the web id.
        alert->clickButtonAtIndex(0);
        EXPECT_TRUE(pages.webIds.isEmpty());
        fixture.delegate->didReceiveRemoteNotification(json(test.payload));
        fixture.delegate->pushAlert()->clickButtonAtIndex(1);
        EXPECT_EQ(pages.webIds, QStringList{"w1"});
        QWidget* presented = fixture.delegate->rootViewController()->presentedViewController();
        ASSERT_NE(presented, nullptr);
        EXPECT_EQ(presented->objectName(), "pushPage");
    }
}

// The alert's text: plain, a body, or a localised format filled with its arguments by the safe
// formatter; values of another type count as absent.
TEST(PushAndAddressTest, TheAlertTextComesFromTheAlertItsBodyOrItsLocalisationKey) {
    const struct {
        const char* name;
        const char* alert;
        const char* text;
    } cases[] = {
        {"text", R"("Hi")", "Hi"},
        {"body", R"({"body":"From the body","loc-key":"MESSAGE_LOG_KEY_REQUESTED"})", "From the body"},
        {"key with two arguments", R"({"loc-key":"MESSAGE_LOG_KEY_REQUESTED","loc-args":["dave","77"]})",
         "dave asks for a key to your channel @77"},
        {"formats in an argument stay", R"({"loc-key":"MESSAGE_LOG_KEY_REQUESTED","loc-args":["%@%d","7"]})",
         "%@%d asks for a key to your channel @7"},
        {"an argument not text", R"({"loc-key":"MESSAGE_LOG_KEY_REQUESTED","loc-args":[{"a":1},"7"]})",
         " asks for a key to your channel @7"},
        {"five arguments", R"({"loc-key":"MESSAGE_LOG_KEY_REQUESTED","loc-args":["a","b","c","d","e"]})",
         "%1$@ asks for a key to your channel @%2$@"},
        {"unknown key", R"({"loc-key":"NO_SUCH_PUSH_KEY"})", "NO_SUCH_PUSH_KEY"},
        {"alert not text", "5", ""},
    };
    TalkScreenFixture fixture;
    ASSERT_TRUE(launchSignedOut(fixture));
    fixture.deviceServices.state = DeviceServices::ApplicationState::Background;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const QByteArray payload = QByteArray(R"({"aps":{"alert":)") + test.alert + "}}";
        fixture.delegate->didReceiveRemoteNotification(QJsonDocument::fromJson(payload).object());
        ASSERT_FALSE(fixture.deviceServices.notifications.empty());
        EXPECT_EQ(fixture.deviceServices.notifications.back().body, QString::fromUtf8(test.text));
    }
}

TEST(PushAndAddressTest, TheLaunchOpensItsPayloadsPageAndRefusesAForeignAddress) {
    {
        TalkScreenFixture fixture;
        PushPages pages;
        ZelkLaunchOptions options;
        options.remoteNotification = json(R"({"zelk":{"web-id":"w9"}})");
        ASSERT_TRUE(launchSignedOut(fixture, options));
        EXPECT_EQ(pages.webIds, QStringList{"w9"});
    }
    TalkScreenFixture fixture;
    ZelkLaunchOptions options;
    options.url = QStringLiteral("https://example.invalid/elsewhere");
    EXPECT_FALSE(launchSignedOut(fixture, options));
}

// "tune" tunes a tuned client when backgrounding is on, else stores the frequency; a fragment
// that is not a frequency does nothing.
TEST(PushAndAddressTest, ATuneAddressTunesOrStoresTheFrequency) {
    const struct {
        const char* address;
        bool backgrounding;
        uint32_t tunedTo;
        int stored;
    } cases[] = {
        // The tuned frequency is stored as the next one too.
        {"zelk:?tune#123", true, 123, 123},
        {"zelk:?%74une#124", true, 124, 124},
        {"zelk:?tune#123", false, 100, 123},
        {"zelk:?tune#100", true, 100, 100},
        {"zelk:?tune#", true, 100, 100},
        {"zelk:?tune#12a", true, 100, 100},
        {"zelk:?tune#-5", true, 100, 100},
        {"zelk:?tune#12345678", true, 100, 100},
        {"zelk:?tune", true, 100, 100},
        {"zelk:?dance#123", true, 100, 100},
    };
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.address) + (test.backgrounding ? " on" : " off"));
        Settings& settings = Settings::sharedSettings();
        settings.setBackgroundingEnabled(test.backgrounding);
        settings.setChannel(100);
        EXPECT_TRUE(fixture.delegate->handleUrlOpen(QUrl(QString::fromLatin1(test.address))));
        // A tune is stored when the talk screen has taken its report.
        EXPECT_TRUE(fixture.waitUntil([&] {
            return fixture.client()->getCurrentFrequency() == test.tunedTo && fixture.isTuned() &&
                   settings.channel() == test.stored;
        }));
        EXPECT_EQ(settings.channel(), test.stored);
        if (test.tunedTo != 100) {
            // Back to 100 for the next case.
            fixture.client()->tuneToFrequency(100);
            ASSERT_TRUE(fixture.waitUntil([&] {
                return fixture.client()->getCurrentFrequency() == 100 && fixture.isTuned() && settings.channel() == 100;
            }));
        }
    }
    Settings::sharedSettings().setBackgroundingEnabled(true);
}

// The app's own pages open "zelk:" addresses through the desktop's services, which hand them to
// the running app.
TEST(PushAndAddressTest, AnAddressOpenedByTheAppsOwnPagesReachesTheHandler) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(launchSignedOut(fixture));
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("zelk:?tune#321"))));
    EXPECT_EQ(Settings::sharedSettings().channel(), 321);
}

// "terms": "accept" signs in again at once, keeping the password; anything else disconnects and
// goes back to the sign-in screens. The terms page goes either way.
TEST(PushAndAddressTest, TheTermsAnswerReconnectsOrSignsOut) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accept" : "decline");
        TalkScreenFixture fixture;
        ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
        auto* termsPage = new QWidget();
        fixture.delegate->rootViewController()->presentModalViewController(termsPage, false);
        EXPECT_TRUE(fixture.delegate->handleUrlOpen(
            QUrl(accept ? QStringLiteral("zelk:?terms#accept") : QStringLiteral("zelk:?terms#no"))));
        EXPECT_EQ(fixture.delegate->rootViewController()->presentedViewController(), nullptr);
        if (accept) {
            ASSERT_TRUE(fixture.waitUntil([&] { return fixture.delegate->retryCount() == 1; }));
            ASSERT_TRUE(fixture.waitUntilTuned());
        } else {
            ASSERT_TRUE(fixture.waitUntil(
                [&] { return fixture.screen() == nullptr && fixture.delegate->navigationController() != nullptr; }));
        }
        EXPECT_EQ(Settings::sharedSettings().password(), "secret");
    }
}

// A hidden window comes back, and the app to the foreground, for a later start of the program
// or a notification's action.
TEST(PushAndAddressTest, ALaterStartOrANotificationsActionBringsTheWindowBack) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    QWidget* window = fixture.delegate->window();
    const std::function<void()> ways[] = {
        [&] { fixture.delegate->handleInstanceMessage(InstanceMessage{}); },
        [&] { fixture.deviceServices.chooseNotificationAction(); },
    };
    for (const auto& bringBack : ways) {
        window->hide();
        ASSERT_TRUE(fixture.delegate->keepAliveHandler()->isRunning());
        bringBack();
        EXPECT_TRUE(window->isVisible());
        // Back in the foreground the keep-alive handler rests.
        EXPECT_FALSE(fixture.delegate->keepAliveHandler()->isRunning());
    }
}

// Bytes on the socket that are not one well-formed message change nothing; the next good one
// arrives.
TEST(PushAndAddressTest, MalformedMessagesOnTheSocketAreDropped) {
    TestSupport::CTemporaryFolder folder;
    const QString path = QString::fromStdString(folder.path()) + QStringLiteral("/zelk.socket");
    InstanceChannel channel(path);
    ASSERT_TRUE(channel.listen());
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
    QList<InstanceMessage> received;
    QObject::connect(&channel, &InstanceChannel::messageReceived,
                     [&](const InstanceMessage& message) { received.append(message); });
    const QByteArray tooLong = "open zelk:?tune#1" + QByteArray(InstanceChannel::MaximumMessageBytes, '1') + "\n";
    const QByteArray cases[] = {
        "",
        "open zelk:?tune#5",
        "show\nshow\n",
        "open zelk:?tune#5\nopen zelk:?tune#6\n",
        "open not a url\n",
        "open relative/path\n",
        "push [1]\n",
        "push {\"a\":\n",
        "jump\n",
        "show \n",
        QByteArray("open zelk:?tune#5\0\n", 19),
        "open zelk:?tune#\xff\xfe\n",
        tooLong,
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
        socket.disconnectFromServer();
        ASSERT_TRUE(InstanceChannel::send(path, InstanceMessage{InstanceMessage::Kind::Open, QUrl("zelk:?tune#7"), {}}));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !received.isEmpty(); }, std::chrono::seconds(30)));
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].kind, InstanceMessage::Kind::Open);
        EXPECT_EQ(received[0].url, QUrl("zelk:?tune#7"));
        received.clear();
    }
}

// A real second start of the program hands its address to the running one and exits.
TEST(PushAndAddressTest, ASecondStartForwardsItsAddressAndExits) {
    TestSupport::CTemporaryFolder runtime;
    QFile::setPermissions(QString::fromStdString(runtime.path()),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    InstanceChannel channel(QString::fromStdString(runtime.path()) + QStringLiteral("/zelk.socket"));
    ASSERT_TRUE(channel.listen());
    QList<InstanceMessage> received;
    QObject::connect(&channel, &InstanceChannel::messageReceived,
                     [&](const InstanceMessage& message) { received.append(message); });
    const struct {
        QStringList arguments;
        InstanceMessage::Kind kind;
    } cases[] = {
        {{QStringLiteral("zelk:?tune#123")}, InstanceMessage::Kind::Open},
        {{QStringLiteral("--push"), QStringLiteral(R"({"zelk":{"web-id":"w2"}})")}, InstanceMessage::Kind::Push},
        {{}, InstanceMessage::Kind::Show},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.arguments.join(' ').toStdString());
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path()));
        environment.insert(QStringLiteral("ZELK_HOME"), QString::fromStdString(runtime.path()));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(ZELK_PROGRAM), test.arguments);
        ASSERT_TRUE(second.waitForStarted(30000));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return second.state() == QProcess::NotRunning; },
                                           std::chrono::seconds(60)));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !received.isEmpty(); }, std::chrono::seconds(30)));
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].kind, test.kind);
        if (test.kind == InstanceMessage::Kind::Open) {
            EXPECT_EQ(received[0].url, QUrl("zelk:?tune#123"));
        }
        if (test.kind == InstanceMessage::Kind::Push) {
            EXPECT_EQ(received[0].payload, json(R"({"zelk":{"web-id":"w2"}})"));
        }
        received.clear();
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished();
        }
    }
}

// The socket's folder: the session's runtime folder when it is the user's alone, else a folder
// of the user's made in the temporary folder; never a file that others can make first there.
TEST(PushAndAddressTest, TheSocketLivesInAFolderOfTheUsersAlone) {
    const QString uid = QString::number(::geteuid());
    enum class Runtime { Private, Open, Relative, Unset };
    enum class Made { Nothing, OpenFolder, LinkToPrivate, OtherOwner };
    struct Case {
        const char* name;
        Runtime runtime;
        Made made;
        // The socket's folder: "runtime", "own" (zelk-<uid> in the temporary folder) or none.
        const char* folder;
    };
    const Case cases[] = {
        {"the runtime folder", Runtime::Private, Made::Nothing, "runtime"},
        {"no runtime folder", Runtime::Unset, Made::Nothing, "own"},
        {"a runtime folder open to others", Runtime::Open, Made::Nothing, "own"},
        {"a relative runtime folder", Runtime::Relative, Made::Nothing, "own"},
        {"the folder exists open to others", Runtime::Unset, Made::OpenFolder, ""},
        {"the folder is a link", Runtime::Unset, Made::LinkToPrivate, ""},
        {"the folder is another user's", Runtime::Unset, Made::OtherOwner, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.made == Made::OtherOwner && ::geteuid() != 0) {
            continue; // only root can give a folder to another user
        }
        TestSupport::CTemporaryFolder temporary;
        TestSupport::CTemporaryFolder runtime;
        const QString temporaryPath = QString::fromStdString(temporary.path());
        const QString runtimePath = QString::fromStdString(runtime.path());
        TestSupport::CEnvironmentGuard tmpdir("TMPDIR", temporary.path());
        std::optional<std::string> runtimeValue;
        if (test.runtime == Runtime::Private || test.runtime == Runtime::Open) {
            runtimeValue = runtime.path();
        } else if (test.runtime == Runtime::Relative) {
            runtimeValue = "runtime";
        }
        if (test.runtime == Runtime::Open) {
            ::chmod(runtime.path().c_str(), 0755);
        }
        TestSupport::CEnvironmentGuard runtimeDir("XDG_RUNTIME_DIR", runtimeValue);
        const QByteArray own = QFile::encodeName(temporaryPath + QStringLiteral("/zelk-") + uid);
        switch (test.made) {
        case Made::Nothing:
            break;
        case Made::OpenFolder:
            ASSERT_EQ(::mkdir(own.constData(), 0700), 0);
            ASSERT_EQ(::chmod(own.constData(), 0777), 0);
            break;
        case Made::LinkToPrivate:
            ASSERT_EQ(::symlink(runtime.path().c_str(), own.constData()), 0);
            break;
        case Made::OtherOwner:
            ASSERT_EQ(::mkdir(own.constData(), 0700), 0);
            ASSERT_EQ(::chown(own.constData(), 65534, 65534), 0);
            break;
        }

        const QString path = InstanceChannel::defaultPath();
        const QString folder = QString::fromLatin1(test.folder);
        if (folder.isEmpty()) {
            EXPECT_TRUE(path.isEmpty()) << path.toStdString();
            InstanceChannel channel(path);
            EXPECT_FALSE(channel.listen());
            continue;
        }
        const QString expected = folder == QLatin1String("runtime") ? runtimePath : QString::fromLatin1(own);
        EXPECT_EQ(path, expected + QStringLiteral("/zelk.socket"));
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(expected).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // The folder serves: a message sent there arrives.
        InstanceChannel channel(path);
        ASSERT_TRUE(channel.listen());
        QList<InstanceMessage> received;
        QObject::connect(&channel, &InstanceChannel::messageReceived,
                         [&](const InstanceMessage& message) { received.append(message); });
        ASSERT_TRUE(InstanceChannel::send(path, InstanceMessage{InstanceMessage::Kind::Open, QUrl("zelk:?tune#9"), {}}));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !received.isEmpty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(received[0].url, QUrl("zelk:?tune#9"));
    }
}

// A socket that is not the user's own (another user's, or no socket at all) receives nothing,
// and the program does not take it for a running one.
TEST(PushAndAddressTest, ASocketThatIsNotTheUsersOwnIsNeverUsed) {
    TestSupport::CTemporaryFolder folder;
    const QString path = QString::fromStdString(folder.path()) + QStringLiteral("/zelk.socket");
    {
        QFile plain(path);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(InstanceChannel::send(path, InstanceMessage{}));
    InstanceChannel refusing(path);
    EXPECT_FALSE(refusing.listen());
    ASSERT_TRUE(QFile::remove(path));

    if (::geteuid() != 0) {
        return; // only root can give a socket to another user
    }
    // Another user's listener: as if made first by someone who shares the folder.
    QLocalServer other;
    ASSERT_TRUE(other.listen(path));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    int connections = 0;
    QObject::connect(&other, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = other.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    EXPECT_FALSE(InstanceChannel::send(path, InstanceMessage{InstanceMessage::Kind::Open, QUrl("zelk:?terms#no"), {}}));
    EXPECT_FALSE(InstanceChannel::send(path, InstanceMessage{InstanceMessage::Kind::Push, {}, json(R"({"a":1})")}));
    InstanceChannel mine(path);
    EXPECT_FALSE(mine.listen());
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, 0);
}

} // namespace
