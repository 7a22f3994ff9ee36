// Sign-in runs of the talk screen against the loopback platform: from the stored credentials
// through the authentication texts to the public view, tuned; and the alerts of refused
// registrations with the way back to the sign-in screens.

#include "Classes/Services/AlertView.h"
#include "Classes/Services/LanguagesManager.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tests/support/CLogCapture.h"

#include "QXThreads/CIPhoneAsymmetricCipher.h"

#include "FacebookRootCause.pb.h"
#include "RegisterRequest.pb.h"
#include "WhisperIgnoreParticipantRequest.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTimeZone>
#include <QtCore/QUuid>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using TestPlatform::CScriptedAnswer;

const QString table = QStringLiteral("MainViewController");

QString text(const char* key) { return StringTable::text(table, QString::fromLatin1(key)); }

TEST(SignInRunTest, TheStoredFrequencyIsTunedWithinTheServersBoundsAndKeptAfterTuned) {
    struct Case {
        int stored;
        int tuned;
    };
    // The platform's bounds are 1 to 999, its default 100.
    for (const Case& test : {Case{123, 123}, Case{999, 999}, Case{1000, 100}, Case{0, 100}}) {
        SCOPED_TRACE(test.stored);
        TalkScreenFixture fixture;
        Settings::sharedSettings().setChannel(test.stored);
        ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
        MainViewController* screen = fixture.screen();
        EXPECT_EQ(screen->gandryUsername(), "alice");
        EXPECT_EQ(screen->frequency(), test.tuned);
        EXPECT_EQ(fixture.client()->getCurrentFrequency(), static_cast<uint32_t>(test.tuned));
        EXPECT_EQ(Settings::sharedSettings().channel(), test.tuned);
        ASSERT_NE(screen->ownParticipant(), nullptr);
        EXPECT_EQ(screen->ownParticipant()->participantId(), fixture.client()->getGandryId());
    }
}

TEST(SignInRunTest, AGuestCarriesTheNameTheServerGaveIt) {
    TalkScreenFixture fixture;
    ASSERT_TRUE(fixture.signInAsGuest());
    MainViewController* screen = fixture.screen();
    // The loopback platform names guests with the empty name that marks them anonymous.
    EXPECT_EQ(screen->gandryUsername().toStdString(), fixture.client()->getUsername());
    EXPECT_TRUE(screen->isAnonymous());
    // A guest's registration has no password to clear and signs nothing out.
    EXPECT_FALSE(screen->manualSignout());
}

// The authentication view's text for each step of the run, shown as the client reports it.
TEST(SignInRunTest, TheAuthenticationViewNamesEachStep) {
    TalkScreenFixture fixture;
    fixture.seedAccount(QStringLiteral("alice"));
    // Never answered: the run stays in the authentication view after registering.
    CScriptedAnswer hold;
    hold.service = "GandryClientService";
    hold.method = 0;
    hold.action = CScriptedAnswer::CAction::NeverAnswer;
    fixture.platform.scriptAnswer(hold);
    ASSERT_TRUE(fixture.launch());
    MainViewController* screen = fixture.screen();
    ASSERT_NE(screen, nullptr);
    QLabel* label = screen->authenticationLabel();
    // The run starts with the look-up.
    EXPECT_EQ(screen->pttState(), MainViewController::StateAuthentication);
    EXPECT_EQ(label->text(), text("AUTHENTICATION_STATE_PROBING_TITLE"));
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.client()->getStatus() == StatusRegistering; }));
    ASSERT_TRUE(fixture.waitUntil([&] { return label->text() == text("AUTHENTICATION_STATE_AUTHENTICATING"); }));

    struct Case {
        void (MainViewController::*report)();
        const char* key;
    };
    for (const Case& test : {Case{&MainViewController::statusChangeInitializingSecurity,
                                  "AUTHENTICATION_STATE_INITIALIZING_TITLE"},
                             Case{&MainViewController::statusChangeGeneratingKeys,
                                  "AUTHENTICATION_STATE_GENERATING_KEYS_TITLE"},
                             Case{&MainViewController::statusChangeConnecting, "AUTHENTICATION_STATE_AUTHENTICATING"}}) {
        SCOPED_TRACE(test.key);
        (screen->*test.report)();
        EXPECT_EQ(label->text(), text(test.key));
        EXPECT_EQ(screen->pttState(), MainViewController::StateAuthentication);
    }

    // Security set-up failing keeps the view as it is and says so in an alert over it.
    screen->statusChangeSecurityInitializationFailed();
    EXPECT_EQ(label->text(), text("AUTHENTICATION_STATE_AUTHENTICATING"));
    EXPECT_EQ(screen->pttState(), MainViewController::StateAuthentication);
    ASSERT_NE(screen->shownAlert(), nullptr);
    EXPECT_EQ(screen->shownAlert()->text(), text("ALERT_KEYS_FAILED_TITLE"));
}

// The registration carries the app's values; the stored ignores follow it, in order, before
// the tune; the password goes to the server and nowhere into the log.
TEST(SignInRunTest, TheRegistrationCarriesTheAppsValuesAndTheIgnoresFollowBeforeTheTune) {
    const std::string password = "Hx7-pass-42";
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    options.accounts.addAccount("carol", password);
    TalkScreenFixture fixture(options);
    Settings::sharedSettings().setIgnoreList({QStringLiteral("bob"), QStringLiteral("dave")});
    TestSupport::CLogCapture log;
    ASSERT_TRUE(fixture.signIn(QStringLiteral("carol"), QString::fromStdString(password)));
    // The remove-ignores screen's rows: neither name is a friend.
    const QVariantMap bob{{QStringLiteral("isFriend"), false}, {QStringLiteral("name"), QStringLiteral("bob")}};
    const QVariantMap dave{{QStringLiteral("isFriend"), false}, {QStringLiteral("name"), QStringLiteral("dave")}};
    EXPECT_EQ(fixture.screen()->getIgnoreList(), (QVariantList{bob, dave}));
    Settings::sharedSettings().setIgnoreList({});
    EXPECT_TRUE(fixture.screen()->getIgnoreList().isEmpty());

    std::vector<RegisterRequest> registrations;
    std::vector<std::string> ignored;
    std::vector<std::string> order;
    for (const auto& entry : fixture.platform.transcript().entries()) {
        if (!entry.isRpc || entry.rpc.messageType != 1) {
            continue;
        }
        if (entry.rpc.service == "GandryClientService" && entry.rpc.method == 0) {
            registrations.emplace_back().ParseFromString(entry.rpc.payload);
            order.push_back("register");
        } else if (entry.rpc.service == "ClientServerService" && entry.rpc.method == 6) {
            WhisperIgnoreParticipantRequest request;
            request.ParseFromString(entry.rpc.payload);
            ignored.push_back(request.participant_name());
            order.push_back("ignore");
        } else if (entry.rpc.service == "ClientServerService" && entry.rpc.method == 0) {
            order.push_back("tune");
        }
    }
    ASSERT_EQ(registrations.size(), 1u);
    const RegisterRequest& sent = registrations[0];
    EXPECT_EQ(sent.bundle_id(), "com.orvane.zelk");
    EXPECT_EQ(sent.authentication().username(), "carol");
    EXPECT_EQ(sent.authentication().password(), password);
    EXPECT_EQ(sent.authorization().udid(), "");
    // A random identifier of the installation, kept in the settings store.
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(sent.authorization().udid2())).isNull());
    EXPECT_EQ(QString::fromStdString(sent.authorization().udid2()), Settings::sharedSettings().deviceIdentifier());
    EXPECT_EQ(QString::fromStdString(sent.authorization().locale()), QLocale::system().name());
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(sent.authorization().offset_from_gmt(), QTimeZone::systemTimeZone().offsetFromUtc(now));
    EXPECT_EQ(ignored, (std::vector<std::string>{"bob", "dave"}));
    EXPECT_EQ(order, (std::vector<std::string>{"register", "ignore", "ignore", "tune"}));
    EXPECT_EQ(log.text().find(password), std::string::npos);
}

// The registration names the user's first language as the language names and the in-app pages
// do: in the platform's form, with the script of Chinese.
TEST(SignInRunTest, TheRegistrationNamesTheFirstPreferredLanguage) {
    TalkScreenFixture fixture;
    const TestSupport::CEnvironmentGuard language("LANGUAGE", std::string("zh_CN:en"));
    ASSERT_EQ(LanguagesManager::firstPreferredLanguage(), "zh-Hans");
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    std::vector<RegisterRequest> registrations;
    for (const auto& entry : fixture.platform.transcript().entries()) {
        if (entry.isRpc && entry.rpc.messageType == 1 && entry.rpc.service == "GandryClientService" &&
            entry.rpc.method == 0) {
            registrations.emplace_back().ParseFromString(entry.rpc.payload);
        }
    }
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].authorization().language(), "zh-Hans");
}

// The key pair is made by the first run in a fresh key store, and found by the next one.
TEST(SignInRunTest, TheFirstRunMakesTheKeysAndTheNextFindsThem) {
    TalkScreenFixture fixture;
    const auto generatedKeys = [](const std::string& log) {
        return log.find("Generating new pair") != std::string::npos;
    };
    {
        TestSupport::CLogCapture log;
        ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
        EXPECT_TRUE(generatedKeys(log.text()));
    }
    // Back to the sign-in screens and in again: a new talk screen and client, the same keys.
    fixture.screen()->disconnect();
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.screen() == nullptr; }));
    TestSupport::CLogCapture log;
    fixture.delegate->switchToMain();
    fixture.delegate->startGandryAuthentication();
    ASSERT_TRUE(fixture.waitUntilTuned());
    EXPECT_FALSE(generatedKeys(log.text()));
}

// A key store the pair cannot be read from or stored in ends the security set-up: the screen
// says why and where, "Try again" runs it again as it is, and "Start over" makes a new pair.
// The account, its password (in the same key store here) and the settings stay.
TEST(SignInRunTest, KeysThatCannotBeSetUpAreShownAndStartingOverMakesANewPair) {
    enum class Damage { GarbageFiles, GarbageKeys, OtherUsersFolder };
    const struct {
        const char* name;
        Damage damage;
        const char* reason;
    } cases[] = {
        {"items that are not items", Damage::GarbageFiles, "The key store item is damaged"},
        {"items that hold no key", Damage::GarbageKeys, "The data could not be decoded"},
        {"a folder of another user's", Damage::OtherUsersFolder, "The key store folder is not private to this user"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.damage == Damage::OtherUsersFolder && ::geteuid() != 0) {
            continue; // only root can give a folder to another user
        }
        TalkScreenFixture fixture;
        fixture.seedAccount(QStringLiteral("alice"));
        if (test.damage == Damage::GarbageFiles) {
            ASSERT_TRUE(fixture.damageKeyItems());
        } else if (test.damage == Damage::GarbageKeys) {
            Platform::CKeyStore store(fixture.home.path());
            for (const char* half : {"Mottkm5.Mswvwk.publicKey", "Mottkm5.Mswvwk.privateKey"}) {
                Platform::CKeyStore::CItem item;
                item.itemClass = Platform::CKeyStore::ItemClassKey;
                item.keyType = Platform::CKeyStore::KeyTypeRSA;
                item.tag.assign(half, half + std::strlen(half) + 1);
                item.value = {1, 2, 3, 4};
                ASSERT_EQ(store.add(item), 0);
            }
        } else {
            ASSERT_EQ(::chown(fixture.home.path().c_str(), 65534, 65534), 0);
        }
        ASSERT_TRUE(fixture.launch());
        MainViewController* screen = fixture.screen();
        ASSERT_TRUE(fixture.waitUntil([&] { return screen->shownAlert() != nullptr; }));
        AlertView* alert = screen->shownAlert();
        EXPECT_EQ(alert->text(), text("ALERT_KEYS_FAILED_TITLE"));
        EXPECT_NE(alert->informativeText().indexOf(QString::fromLatin1(test.reason)), -1)
            << alert->informativeText().toStdString();
        EXPECT_NE(alert->informativeText().indexOf(QString::fromStdString(fixture.home.path())), -1);
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), text("ALERT_KEYS_FAILED_BUTTON_RETRY"));
        EXPECT_EQ(alert->buttonTitleAtIndex(1), text("ALERT_KEYS_FAILED_BUTTON_START_OVER"));
        EXPECT_EQ(screen->pttState(), MainViewController::StateAuthentication);

        if (test.damage == Damage::OtherUsersFolder) {
            // As it is, the set-up fails again; once the folder is the user's, it goes on.
            QPointer<AlertView> first(alert);
            alert->clickButtonAtIndex(0);
            ASSERT_TRUE(fixture.waitUntil([&] { return screen->shownAlert() != nullptr && screen->shownAlert() != first; }));
            alert = screen->shownAlert();
            ASSERT_EQ(::chown(fixture.home.path().c_str(), ::geteuid(), ::getegid()), 0);
            alert->clickButtonAtIndex(0);
        } else {
            alert->clickButtonAtIndex(1);
        }
        ASSERT_TRUE(fixture.waitUntilTuned());
        EXPECT_EQ(screen->shownAlert(), nullptr);
        EXPECT_EQ(Settings::sharedSettings().username(), "alice");
        EXPECT_EQ(Settings::sharedSettings().password(), "secret");
        std::unique_ptr<CIPhoneCipherFactory::CIPhoneAsymmetricCipher> pair(
            CIPhoneCipherFactory::CIPhoneAsymmetricCipher::load(1, "Mottkm5.Mswvwk"));
        EXPECT_NE(pair, nullptr);
    }
}

// The connection checks the server's certificate against the configured CA: without it (the
// system's store) the platform's certificate is refused and the run ends in the disconnected
// view.
TEST(SignInRunTest, TheControlServerMustPresentACertificateOfTheConfiguredCA) {
    TalkScreenFixture fixture;
    ManualTimerService clock;
    Settings::sharedSettings().setControlCAFile(QString(""));
    fixture.seedAccount(QStringLiteral("alice"));
    ASSERT_TRUE(fixture.launch());
    ASSERT_TRUE(fixture.waitUntil([&] { return fixture.delegate->reconnectionAlert() != nullptr; }));
    EXPECT_EQ(fixture.screen()->pttState(), MainViewController::StateDisconnected);
    EXPECT_NE(fixture.client()->getStatus(), StatusTuned);
}

// Stopping the talk screen never waits for a client thread that waits for the main thread,
// and a look-up still running when it stops hands nothing to the gone client.
TEST(SignInRunTest, TerminatingWhileTheClientWaitsForTheScreenOrTheLookUpRunsIsSafe) {
    {
        TalkScreenFixture fixture;
        fixture.seedAccount(QStringLiteral("alice"));
        ASSERT_TRUE(fixture.launch());
        MainViewController* screen = fixture.screen();
        // The registered handler has sent the tune once the public view is in front; then the main
        // thread stops handling reports, and the tuned report's thread waits for it.
        ASSERT_TRUE(fixture.waitUntil([&] { return screen->pttState() == MainViewController::StatePublic; }));
        const auto deadline = std::chrono::steady_clock::now() + TalkScreenFixture::WAIT;
        while (screen->gandryStatus() != StatusTuned && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(screen->gandryStatus(), StatusTuned);
        screen->terminate();
        EXPECT_EQ(screen->gandryClient(), nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->ownParticipant(), nullptr);
    }
    {
        TalkScreenFixture fixture;
        fixture.seedAccount(QStringLiteral("alice"));
        ASSERT_TRUE(fixture.launch());
        fixture.screen()->terminate();
        // Whatever the look-up posts finds the run cancelled.
        fixture.waitUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(fixture.screen()->pttAuthenticationState(), MainViewController::AuthenticationProbing);
    }
}

std::string facebookPinBoard(FacebookRootCause cause) {
    RpcRemoteExceptionPinBoard pinBoard;
    pinBoard.SetExtension(facebook_root_cause, cause);
    return pinBoard.SerializeAsString();
}

CScriptedAnswer refusal(uint32_t code, std::optional<FacebookRootCause> cause = std::nullopt) {
    CScriptedAnswer answer;
    answer.service = "GandryClientService";
    answer.method = 0;
    answer.action = code == 0 ? CScriptedAnswer::CAction::Fail : CScriptedAnswer::CAction::RemoteException;
    answer.remoteExceptionCode = code;
    if (cause) {
        answer.hasPinBoard = true;
        answer.pinBoard = facebookPinBoard(*cause);
    }
    return answer;
}

// Alice signs in with the registration answered as scripted; the alert the talk screen shows,
// null when none came.
AlertView* refusedAlert(TalkScreenFixture& fixture, const CScriptedAnswer& answer) {
    fixture.platform.scriptAnswer(answer);
    fixture.seedAccount(QStringLiteral("alice"));
    if (!fixture.launch()) {
        return nullptr;
    }
    MainViewController* screen = fixture.screen();
    fixture.waitUntil([&] { return screen->shownAlert() != nullptr; });
    return screen->shownAlert();
}

// Every refused registration shows its alert; its cancel button goes back to the sign-in
// screens, clearing the stored password when the refusal signs out.
TEST(SignInRunTest, RefusedRegistrationsShowTheirAlertAndGoBackToTheSignInScreens) {
    struct Case {
        const char* name;
        CScriptedAnswer answer;
        const char* title;
        const char* body;
        QStringList buttons;
        bool signOut;
    };
    const Case cases[] = {
        {"wrong password", refusal(1), "ALERT_INVALID_USERNAME_OR_PASSWORD_TITLE",
         "ALERT_INVALID_USERNAME_OR_PASSWORD_BOTY", {"ALERT_INVALID_USERNAME_OR_PASSWORD_BUTTON_DISMISS"}, true},
        {"client too old", refusal(4), "ALERT_VERSION_OLD_TITLE", "ALERT_VERSION_OLD_BODY",
         {"ALERT_VERSION_OLD_BUTTON_DISMISS", "ALERT_VERSION_OLD_BUTTON_UPGRADE"}, true},
        {"banned", refusal(3), "ALERT_BANNED_TITLE", "ALERT_BANNED_BODY", {"ALERT_BANNED_BUTTON_DISMISS"}, true},
        {"terms", refusal(5), "ALERT_NOT_AGREED_TO_TERMS_TITLE", "ALERT_NOT_AGREED_TO_TERMS_BODY",
         {"ALERT_NOT_AGREED_TO_TERMS_BUTTON_CANCEL", "ALERT_NOT_AGREED_TO_TERMS_VIEW"}, true},
        {"not active", refusal(2), "ALERT_PENDING_ACTIVATION_TITLE", "ALERT_PENDING_ACTIVATION_BODY",
         {"ALERT_PENDING_ACTIVATION_BUTTON_DISMISS", "ALERT_PENDING_ACTIVATION_BUTTON_HELP"}, true},
        {"facebook token", refusal(1, FACEBOOK_SIGNIN_FAILED_BAD_TOKEN), "ALERT_INVALID_FACEBOOK_SIGNIN_TOKEN_TITLE",
         "ALERT_INVALID_FACEBOOK_SIGNIN_TOKEN_BODY", {"ALERT_INVALID_USERNAME_OR_PASSWORD_BUTTON_DISMISS"}, true},
        {"facebook id", refusal(1, FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND),
         "ALERT_INVALID_FACEBOOK_SIGNIN_NOT_FOUND_TITLE", "ALERT_INVALID_FACEBOOK_SIGNIN_NOT_FOUND_TOKEN_BODY",
         {"ALERT_INVALID_USERNAME_OR_PASSWORD_BUTTON_DISMISS", "ALERT_INVALID_FACEBOOK_SIGNIN_NOT_FOUND_BUTTON_SIGNUP",
          "ALERT_INVALID_FACEBOOK_SIGNIN_NOT_FOUND_BUTTON_LINK"},
         false},
        {"facebook method", refusal(1, FACEBOOK_SIGNIN_FAILED_AUTH_METHOD_INVALID),
         "ALERT_INVALID_FACEBOOK_SIGNIN_AUTH_METHOD_TITLE", "ALERT_INVALID_FACEBOOK_SIGNIN_BODY",
         {"ALERT_INVALID_USERNAME_OR_PASSWORD_BUTTON_DISMISS"}, true},
        {"other", refusal(0), "ALERT_GENERAL_SIGNIN_FAILURE_TITLE", "ALERT_GENERAL_SIGNIN_FAILURE_BODY",
         {"ALERT_GENERAL_SIGNIN_FAILURE_BUTTON_DISMISS"}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TalkScreenFixture fixture;
        AlertView* alert = refusedAlert(fixture, test.answer);
        ASSERT_NE(alert, nullptr);
        MainViewController* screen = fixture.screen();
        EXPECT_EQ(alert->text(), text(test.title));
        EXPECT_EQ(alert->informativeText(), text(test.body));
        QStringList buttons;
        for (int index = 0; index < alert->numberOfButtons(); ++index) {
            buttons << alert->buttonTitleAtIndex(index);
        }
        QStringList expected;
        for (const QString& key : test.buttons) {
            expected << StringTable::text(table, key);
        }
        EXPECT_EQ(buttons, expected);
        EXPECT_EQ(screen->manualSignout(), test.signOut);
        // The desktop is told the app needs attention.
        ASSERT_FALSE(fixture.deviceServices.notifications.empty());
        EXPECT_EQ(fixture.deviceServices.notifications.back().body, text("LOCAL_NOTIFICATION_ATTENTION_TITLE"));

        alert->clickButtonAtIndex(0);
        ASSERT_TRUE(fixture.waitUntil(
            [&] { return fixture.screen() == nullptr && fixture.delegate->navigationController() != nullptr; }));
        EXPECT_EQ(Settings::sharedSettings().password().isEmpty(), test.signOut);
    }
}

// The other buttons of the refusals with a choice.
TEST(SignInRunTest, TheRefusalsOtherButtonsOpenTheirPagesOrPutTheSignInSteps) {
    struct Case {
        const char* name;
        CScriptedAnswer answer;
        int button;
        bool disconnects;
        QString opened;
        QStringList steps;
        // The page the sign-in screens show once the talk screen has gone, when it matters.
        const char* page = nullptr;
    };
    const QString mail = QStringLiteral("mailto:support@zelk.me?subject=Username%20Error%20alice");
    const Case cases[] = {
        {"upgrade", refusal(4), 1, false, QStringLiteral("https://zelk.me/upgrade"), {}},
        {"terms mail", refusal(5), 1, true, mail, {}},
        // The start page takes its own step at once (it opens the sign-up or the link page); the
        // activation step waits for the activation page.
        {"facebook sign up", refusal(1, FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND), 1, true, QString(),
         {"kAutoPilotFacebookActivation"}, "ZelkSignUpPageViewController"},
        {"facebook link", refusal(1, FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND), 2, true, QString(), {},
         "LinkFacebookViewController"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Settings::sharedSettings().autoPilot().clear();
        TalkScreenFixture fixture;
        AlertView* alert = refusedAlert(fixture, test.answer);
        ASSERT_NE(alert, nullptr);
        MainViewController* screen = fixture.screen();
        alert->clickButtonAtIndex(test.button);
        if (test.disconnects) {
            ASSERT_TRUE(fixture.waitUntil([&] { return fixture.screen() == nullptr; }));
        } else {
            // The screen stays in its authentication view while the desktop opens the page.
            QCoreApplication::processEvents();
            ASSERT_EQ(fixture.screen(), screen);
            EXPECT_EQ(screen->pttState(), MainViewController::StateAuthentication);
            EXPECT_NE(screen->gandryClient(), nullptr);
        }
        EXPECT_EQ(fixture.deviceServices.opened, test.opened.isEmpty() ? QStringList() : QStringList{test.opened});
        QStringList steps = Settings::sharedSettings().autoPilot().keys();
        steps.sort();
        EXPECT_EQ(steps, test.steps);
        if (test.page) {
            MainNavigationController* signIn = fixture.delegate->navigationController();
            ASSERT_NE(signIn, nullptr);
            ASSERT_NE(signIn->topViewController(), nullptr);
            EXPECT_STREQ(signIn->topViewController()->metaObject()->className(), test.page);
        }
    }
    Settings::sharedSettings().autoPilot().clear();
}

} // namespace
