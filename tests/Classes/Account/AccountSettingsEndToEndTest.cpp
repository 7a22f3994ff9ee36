// The account settings, the password change and the talk-button picture with the whole app
// signed in on the loopback platform: the pages pushed on the settings' modal navigation over
// the root view, the Facebook service's calls answered by the platform, the account scripts by
// the loopback web API.

#include "tests/Classes/Account/AccountTestSupport.h"
#include "tests/Classes/Account/FacebookTestSupport.h"

#include "Classes/Account/ChangePasswordConfirmViewController.h"
#include "Classes/Account/ChangePasswordViewController.h"
#include "Classes/Account/ImageCropView.h"
#include "Classes/Account/MyAccountSettingsViewController.h"
#include "Classes/Account/TalkButtonImageViewController.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Shell/RootViewController.h"
#include "tests/Classes/support/ScreenTestSupport.h"
#include "tests/Classes/support/StandInTalkScreen.h"
#include "tests/Classes/support/TalkScreenFixture.h"

#include "RegisterRequest.pb.h"

#include <QtCore/QDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

using namespace AccountTest;
using TestPlatform::CScriptedAnswer;

const std::string linkedToBob = "token-of-bob";
const std::string freeIdentity = "token-of-nobody";

TestPlatform::CPlatformOptions platformOptions() {
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    options.accounts.linkFacebook("bob", linkedToBob);
    options.accounts.addFacebookIdentity(freeIdentity);
    return options;
}

class AccountSettingsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings& settings = Settings::sharedSettings();
        settings.setWebAPIBase(QString::fromStdString(web.baseUrl()));
        settings.setWebAPICAFile(QString::fromStdString(web.caFile()));
        settings.setTwitterUsername(QString());
    }
    void TearDown() override { ImageCropView::setFileChooser(nullptr); }

    // The page as the first screen of the settings' modal navigation over the root view.
    template <class Page> Page* presentInSettings(Page* page) {
        flipside = new FlipsideViewController(page);
        ModalPresentation::present(static_cast<QWidget*>(fixture.delegate->rootViewController()), flipside);
        return page;
    }

    static QWidget* named(QWidget* page, const char* name) { return page->findChild<QWidget*>(name); }

    TestSupport::CFakeWebApi web;
    TalkScreenFixture fixture{platformOptions()};
    FakeFacebookLogin facebook{web};
    QPointer<FlipsideViewController> flipside;
};

// Only a session signed in with an account may change its password and address.
TEST_F(AccountSettingsEndToEndTest, OnlyAnAccountSessionMayChangeItsPasswordAndAddress) {
    struct Case {
        const char* name;
        bool guest;
        QString authentication;
        bool accountSession;
    };
    const Case cases[] = {{"account", false, Settings::SignInTypeZelk, true},
                          {"Facebook", false, Settings::SignInTypeFacebook, false},
                          {"guest", true, Settings::SignInTypeZelk, false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TalkScreenFixture session{platformOptions()};
        ASSERT_TRUE(row.guest ? session.signInAsGuest() : session.signIn("alice"));
        session.screen()->setGandryAuthenticationType(row.authentication);
        auto* page = new MyAccountSettingsViewController;
        ModalPresentation::present(static_cast<QWidget*>(session.delegate->rootViewController()),
                                   new FlipsideViewController(page));
        EXPECT_EQ(named(page, "changePasswordButton")->isEnabled(), row.accountSession);
        EXPECT_EQ(named(page, "changeEmailButton")->isEnabled(), row.accountSession);
        for (const char* label :
             {"changePasswordDisabledLabel", "changeEmailDisabledLabel", "useFacebookSignInDisabledLabel"}) {
            EXPECT_EQ(named(page, label)->isVisible(), !row.accountSession) << label;
        }
    }
}

// With a valid Facebook session the switch goes straight to the service; afterwards the
// sign-out button takes the switch's place, and signing out logs out of Facebook as well.
TEST_F(AccountSettingsEndToEndTest, SwitchToFacebookThenSignOutOfIt) {
    ASSERT_TRUE(fixture.signIn("alice"));
    FakeFacebookLogin::openSession(QString::fromStdString(freeIdentity));
    auto* page = presentInSettings(new MyAccountSettingsViewController);
    EXPECT_TRUE(named(page, "useFacebookSignIn")->isVisible());
    EXPECT_FALSE(named(page, "facebookLogoutButton")->isVisible());

    page->useFacebookSignInPressed();
    AlertView* switched = waitForAlert(page);
    ASSERT_NE(switched, nullptr);
    EXPECT_EQ(switched->informativeText(), page->text("ALERT_FACEBOOK_SWITCH_SUCCESS_BODY"));
    EXPECT_TRUE(facebook.loginPages.isEmpty()) << "no login page with a valid session";
    EXPECT_TRUE(fixture.client()->isFacebookLinked());
    EXPECT_FALSE(named(page, "useFacebookSignIn")->isVisible());
    EXPECT_TRUE(named(page, "facebookLogoutButton")->isVisible());
    EXPECT_EQ(Settings::sharedSettings().signinType(), Settings::SignInTypeZelk) << "the sign-in type stays";
    switched->clickButtonAtIndex(0);

    page->logoutFacebookPressed();
    AlertView* signedOut = waitForAlert(page);
    ASSERT_NE(signedOut, nullptr);
    EXPECT_EQ(signedOut->informativeText(), page->text("ALERT_FACEBOOK_LOGOUT_BODY"));
    EXPECT_FALSE(fixture.client()->isFacebookLinked());
    EXPECT_TRUE(named(page, "useFacebookSignIn")->isVisible());
    EXPECT_FALSE(FacebookWrapper::sharedWrapper()->isSessionValid());
    EXPECT_TRUE(Settings::sharedSettings().facebookAccessToken().isNull());
}

// Without a client to call (no talk screen, one without a client) either Facebook request takes
// its overlay down at once instead of leaving it up until cancelled; the page of a talk screen
// that has ended closes, overlay and all.
TEST_F(AccountSettingsEndToEndTest, WithoutAClientTheRequestOverlayComesDown) {
    FakeFacebookLogin::openSession(QString::fromStdString(freeIdentity));
    StandInTalkScreen clientless;
    StandInTalkScreen ended;
    ended.end();
    const struct {
        const char* name;
        TalkScreenHandle talkScreen;
        bool pageCloses;
    } talkScreens[] = {{"no talk screen", TalkScreenHandle(), false},
                       {"no client", clientless.handle(), false},
                       {"talk screen ended", ended.handle(), true}};
    for (const auto& talk : talkScreens) {
        for (const bool switching : {true, false}) {
            SCOPED_TRACE(std::string(talk.name) + (switching ? ", switch" : ", sign out"));
            QWidget window;
            window.resize(320, 480);
            window.show();
            QPointer<MyAccountSettingsViewController> page = new MyAccountSettingsViewController(talk.talkScreen);
            ModalPresentation::present(&window, new FlipsideViewController(page), false);
            switching ? page->useFacebookSignInPressed() : page->logoutFacebookPressed();
            QPointer<QWidget> overlay = page->pendingRequest()->view();
            ASSERT_NE(overlay->parentWidget(), nullptr) << "the overlay went up";
            EXPECT_TRUE(TestSupport::waitUntil([&] { return !overlay || overlay->parentWidget() == nullptr; },
                                               std::chrono::seconds(10)));
            EXPECT_EQ(TestSupport::gone(page), talk.pageCloses);
            if (page) {
                EXPECT_EQ(visibleAlert(page), nullptr) << "no request, no answer";
            }
        }
    }
    EXPECT_TRUE(FacebookWrapper::sharedWrapper()->isSessionValid()) << "nothing signed out";
    FakeFacebookLogin::endSession();
}

// Another account's Facebook login is refused with the already-linked alert; any other remote
// exception is left to the request bridge's own alert.
TEST_F(AccountSettingsEndToEndTest, RemoteExceptionsOfTheSwitch) {
    ASSERT_TRUE(fixture.signIn("alice"));
    auto* page = presentInSettings(new MyAccountSettingsViewController);

    FakeFacebookLogin::openSession(QString::fromStdString(linkedToBob));
    page->useFacebookSignInPressed();
    ASSERT_TRUE(
        waitUntil([&] { return page->errorAlertView() != nullptr && page->errorAlertView()->isVisible(); }));
    const QString table = QStringLiteral("FriendsFacebookViewController");
    EXPECT_EQ(page->errorAlertView()->windowTitle(), StringTable::text(table, "ALERT_ERROR_TITLE"));
    EXPECT_EQ(page->errorAlertView()->informativeText(),
              StringTable::text(table, "ERROR_FACEBOOK_ID_ALREADY_LINKED"));
    EXPECT_FALSE(fixture.client()->isFacebookLinked());
    page->errorAlertView()->clickButtonAtIndex(0);
    QCoreApplication::processEvents();

    CScriptedAnswer unauthorized;
    unauthorized.service = "ClientFacebookService";
    unauthorized.method = 1;
    unauthorized.action = CScriptedAnswer::CAction::RemoteException;
    unauthorized.remoteExceptionCode = 16;
    fixture.platform.scriptAnswer(unauthorized);
    page->useFacebookSignInPressed();
    AlertView* bridgeAlert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* alert = qobject_cast<AlertView*>(widget);
            if (alert && alert->isVisible()) {
                bridgeAlert = alert;
            }
        }
        return bridgeAlert != nullptr;
    }));
    EXPECT_EQ(page->errorAlertView(), nullptr) << "not the page's own alert";
    EXPECT_NE(bridgeAlert->informativeText(), StringTable::text(table, "ERROR_FACEBOOK_ID_ALREADY_LINKED"));
}

TEST_F(AccountSettingsEndToEndTest, TwitterSignOutForgetsBothStoredValues) {
    ASSERT_TRUE(fixture.signIn("alice"));
    Settings& settings = Settings::sharedSettings();
    settings.setTwitterUsername("alice_tw");
    settings.setTwitterPassword("tw-secret");
    auto* page = presentInSettings(new MyAccountSettingsViewController);
    EXPECT_TRUE(named(page, "twitterLogoutButton")->isEnabled());
    page->logoutTwitterPressed();
    EXPECT_EQ(settings.twitterUsername(), "");
    EXPECT_TRUE(settings.twitterPassword().isNull());
    EXPECT_FALSE(named(page, "twitterLogoutButton")->isEnabled());
    AlertView* alert = visibleAlert(page);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), page->text("ALERT_TWITTER_LOGOUT_BODY"));
}

TEST_F(AccountSettingsEndToEndTest, DoneClosesTheWholeSettingsNavigation) {
    ASSERT_TRUE(fixture.signIn("alice"));
    auto* page = presentInSettings(new MyAccountSettingsViewController);
    QPointer<QWidget> changePage = new ChangePasswordViewController;
    flipside->pushViewController(changePage, false);
    flipside->popViewController(false);
    EXPECT_EQ(page->modalParentViewController(),
              static_cast<QWidget*>(fixture.delegate->rootViewController()));
    page->donePressed();
    EXPECT_EQ(ModalPresentation::presentedViewController(
                  static_cast<QWidget*>(fixture.delegate->rootViewController())),
              nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(flipside.isNull());
}

// After a password change the key store and the talk screen hold the new password, and the
// registration after a lost connection carries it.
TEST_F(AccountSettingsEndToEndTest, ChangedPasswordIsTheNextRegistrationsPassword) {
    ASSERT_TRUE(fixture.signIn("alice"));
    web.answer("/zelk_app/ChangePassword.php", {200, "{\"status\":\"success\"}"});
    auto* settingsPage = presentInSettings(new MyAccountSettingsViewController);
    settingsPage->changePasswordPressed();
    auto* page = qobject_cast<ChangePasswordViewController*>(flipside->topViewController());
    ASSERT_NE(page, nullptr);
    page->findChild<QLineEdit*>("oldPasswordField")->setText("secret");
    page->findChild<QLineEdit*>("newPassword1Field")->setText("n3w-Secret");
    page->findChild<QLineEdit*>("newPassword2Field")->setText("n3w-Secret");
    page->doChangePassword();
    ASSERT_TRUE(waitUntil(
        [&] { return qobject_cast<ChangePasswordConfirmViewController*>(flipside->topViewController()); }));
    EXPECT_EQ(Settings::sharedSettings().password(), "n3w-Secret");
    EXPECT_EQ(fixture.screen()->gandryPassword(), "n3w-Secret");

    const int connection = fixture.platform.controlConnectionOf(fixture.client()->getGandryId());
    ASSERT_GE(connection, 0);
    ASSERT_TRUE(fixture.platform.dropConnection(connection));
    // The app reconnects on its own (after its countdown); the main thread runs meanwhile.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const TestPlatform::CTranscriptEntry& entry : fixture.platform.transcript().entries()) {
                RegisterRequest request;
                if (entry.isRpc && entry.connectionId != connection &&
                    entry.rpc.service == "GandryClientService" && entry.rpc.method == 0 &&
                    request.ParsePartialFromString(entry.rpc.payload) &&
                    request.authentication().password() == "n3w-Secret") {
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(60)));
}

// A confirmed picture goes into the talk screen's talk button at once.
TEST_F(AccountSettingsEndToEndTest, ConfirmedPictureReachesTheTalkButton) {
    ASSERT_TRUE(fixture.signIn("alice"));
    QLabel* talkButton = fixture.screen()->pttButtonBackground();
    ASSERT_NE(talkButton, nullptr);
    TestSupport::CTemporaryFolder pictures;
    const QString path = QString::fromStdString(pictures.path()) + "/picture.png";
    QImage picture(300, 300, QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    ASSERT_TRUE(picture.save(path));
    ImageCropView::setFileChooser(
        [path](QWidget*, std::function<void(const QString&)> chosen) { chosen(path); });
    auto* page = presentInSettings(new TalkButtonImageViewController);
    page->changeImageButtonPressed();
    page->changeSheet()->clickButtonAtIndex(0);
    ASSERT_NE(page->imagePicker(), nullptr);
    page->imagePicker()->choosePressed();
    page->confirmationSheet()->clickButtonAtIndex(0);
    const QImage shown = talkButton->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(130, 130));
    EXPECT_EQ(shown.pixelColor(65, 65), QColor(Qt::magenta));
}

// The talk screen builds its talk button with the stored picture.
TEST_F(AccountSettingsEndToEndTest, TalkScreenBuildsItsButtonWithTheStoredPicture) {
    QImage picture(130, 130, QImage::Format_ARGB32);
    picture.fill(Qt::cyan);
    ASSERT_TRUE(QDir().mkpath(TalkButtonImageViewController::documentsDirectory()));
    ASSERT_TRUE(
        picture.save(TalkButtonImageViewController::documentsDirectory() + "/custom_button_image.png"));
    Settings::sharedSettings().setCustomTalkButton({{"kCustomButtonImageName", "custom_button_image.png"}});
    ASSERT_TRUE(fixture.signIn("alice"));
    const QImage shown = fixture.screen()->pttButtonBackground()->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(65, 65), QColor(Qt::cyan));
    Settings::sharedSettings().setCustomTalkButton(QVariantMap());
}

} // namespace
