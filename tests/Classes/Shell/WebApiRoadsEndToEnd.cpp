// Every road of the app that calls the maker's web API, driven through the app's screens in a
// real window against the platform as zelk-demo starts it (one demo for the whole program): sign
// up, follow the mailed activation link and sign in with the new account; ask for a forgotten
// user name; change the password and the e-mail address; set the frequency's topic and see it on
// the talk screen; open the help and feedback pages; report a participant. Each road's last screen
// is saved under <build>/screenshots/ (webapi-*.png) for a person to look at.

#include "Classes/Account/ChangeEmailConfirmViewController.h"
#include "Classes/Account/ChangePasswordConfirmViewController.h"
#include "Classes/Account/EmailForgotViewController.h"
#include "Classes/Account/EmailSignUpSuccessViewController.h"
#include "Classes/Account/EmailSignUpViewController.h"
#include "Classes/Account/ForgotSuccessViewController.h"
#include "Classes/Account/ForgotViewController.h"
#include "Classes/Account/MyAccountSettingsViewController.h"
#include "Classes/Account/SignUpActivationViewController.h"
#include "Classes/Account/StartPageViewController.h"
#include "Classes/Account/ZelkSignUpPageViewController.h"
#include "Classes/Channel/ChannelChangeTopicViewController.h"
#include "Classes/Channel/ChannelSettingsViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Services/WebAPI.h"
#include "Classes/Shell/FlipsideStartViewController.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Support/SupportViewController.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/MainActionSheetsController.h"
#include "Classes/Talk/MainViewController.h"
#include "Classes/WebPage/WebViewController.h"
#include "Classes/WebPage/WebViewPresenters.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "tests/Classes/support/FakeDeviceServices.h"
#include "tests/Classes/support/ScreenshotTestSupport.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/support/QtTestSupport.h"
#include "tools/demo/CZelkDemo.h"

#include <QtCore/QDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

namespace {

using TestSupport::waitUntil;

constexpr int demoFrequency = 100;

struct CMail {
    std::string address;
    std::string text;
};

// The demo, its sound device and the mails its platform would have sent, shared by every road.
struct CDemoRun {
    TestSupport::CTemporaryFolder home;
    TestSupport::CEnvironmentGuard zelkHome{"ZELK_HOME", home.path()};
    CVirtualAudioDevice device{48000, 480, CVirtualAudioDevice::ModeRealTime};
    FakeDeviceServices deviceServices;
    std::mutex mailMutex;
    std::vector<CMail> mails;
    std::unique_ptr<CZelkDemo> demo;
    // alice's password as the roads leave it.
    QString alicePassword = QStringLiteral("secret1");

    CDemoRun() {
        CAudioEngine::setDevice(&device);
        TestPlatform::CPlatformOptions options = CZelkDemo::defaultOptions();
        // The echo stays quiet: the roads' screens show no floor of it.
        options.demoGreetingPeriod = std::chrono::hours(1);
        options.accounts.addAccount("alice", "secret1");
        options.accounts.account("alice")->email = "alice@example.org";
        options.accounts.setFrequencyOwner(demoFrequency, "alice");
        options.mailbox = [this](const std::string& address, const std::string&, const std::string& text) {
            std::lock_guard<std::mutex> lock(mailMutex);
            mails.push_back(CMail{address, text});
        };
        demo = std::make_unique<CZelkDemo>(options);
    }
    ~CDemoRun() {
        demo.reset();
        CAudioEngine::setDevice(nullptr);
    }
    std::vector<CMail> mailsSoFar() {
        std::lock_guard<std::mutex> lock(mailMutex);
        return mails;
    }
};

CDemoRun* run = nullptr;

// Saves what the window shows. A web page's text is drawn by the engine some time after the page
// has loaded: with darkText, the shot waits (a while) for dark text on the page's light ground.
void save(const QString& name, bool darkText = false) {
    QWidget* window = run->demo->delegate()->window();
    // Let the X server without a window manager draw the last frames.
    waitUntil([] { return false; }, std::chrono::milliseconds(700));
    QImage shot;
    waitUntil([&] {
        shot = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect content(0, shot.height() / 8, shot.width(), shot.height() / 2);
        return !darkText || TestSupport::pixelsNear(shot, content, QColor(26, 26, 26)) > 200;
    }, std::chrono::seconds(10));
    const QString folder = QStringLiteral(ZELK_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/webapi-") + name + QStringLiteral(".png")));
}

class WebApiRoadsEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        run = new CDemoRun;
        ASSERT_TRUE(run->demo->start([](ZelkAppDelegate& delegate) { WebViewPresenters::install(delegate); }));
    }
    static void TearDownTestSuite() {
        delete run;
        run = nullptr;
    }

    static ZelkAppDelegate* delegate() { return run->demo->delegate(); }
    static TestPlatform::CTestPlatform& platform() { return run->demo->platform(); }
    static MainViewController* talk() { return delegate()->mainViewController(); }
    static QWidget* root() { return static_cast<QWidget*>(delegate()->rootViewController()); }
    static MainNavigationController* signInScreens() { return delegate()->navigationController(); }

    static bool tuned() {
        return talk() != nullptr && talk()->gandryStatus() == StatusTuned &&
               talk()->pttPublicState() == MainViewController::PublicIdle;
    }

    template <class Screen> static Screen* topSignInScreen() {
        return signInScreens() ? qobject_cast<Screen*>(signInScreens()->topViewController()) : nullptr;
    }
    template <class Screen> static Screen* waitForSignInScreen() {
        Screen* screen = nullptr;
        waitUntil([&] { return (screen = topSignInScreen<Screen>()) != nullptr; });
        return screen;
    }

    // Signs out from the talk screen's "more" sheet, as a user does, and waits for the start page.
    static StartPageViewController* toStartPage() {
        if (talk() != nullptr) {
            EXPECT_TRUE(waitUntil(tuned));
            talk()->frequencyTouchGestureMade();
            MainActionSheetsController* sheets = talk()->actionSheetsController();
            if (sheets == nullptr || sheets->shownSheet() == nullptr) {
                ADD_FAILURE() << "no sheet";
                return nullptr;
            }
            for (int index = 0; index < MainActionSheetsController::maximumButtons; ++index) {
                if (sheets->currentButtons()[index] == ACTION_SHEET_SIGN_OUT) {
                    sheets->shownSheet()->clickButtonAtIndex(index);
                    break;
                }
            }
        }
        return waitForSignInScreen<StartPageViewController>();
    }

    // Signs in with the account from the start page, as a user does; waits until tuned.
    static bool signIn(const QString& username, const QString& password) {
        if (tuned() && talk()->gandryUsername() == username) {
            return true;
        }
        StartPageViewController* start = toStartPage();
        if (start == nullptr) {
            return false;
        }
        start->usernameField()->setText(username);
        start->passwordField()->setText(password);
        start->signInButton()->click();
        return waitUntil(tuned) && talk()->gandryUsername() == username;
    }

    // The talk screen's settings button; the settings navigation it presents.
    static FlipsideViewController* openSettings() {
        talk()->findChild<QPushButton*>(QStringLiteral("settingsButton"))->click();
        return qobject_cast<FlipsideViewController*>(ModalPresentation::presentedViewController(root()));
    }
    static FlipsideStartViewController* menuOf(FlipsideViewController* navigation) {
        return qobject_cast<FlipsideStartViewController*>(navigation->viewControllers().value(0));
    }
    template <class Screen> static Screen* waitForTop(FlipsideViewController* navigation) {
        Screen* screen = nullptr;
        waitUntil([&] { return (screen = qobject_cast<Screen*>(navigation->topViewController())) != nullptr; });
        return screen;
    }
    static void closeSettings(FlipsideViewController* navigation) {
        navigation->donePressed();
        waitUntil([] { return ModalPresentation::presentedViewController(root()) == nullptr; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The page arrived from the platform: its address, its title, and no activity shown.
    static bool pageShows(WebViewController* page, const QString& title) {
        QString shownTitle;
        return waitUntil([&] {
            if (!page->loadedInitial() || page->webView()->url().path() != QStringLiteral("/zelk_app/inapp_start.php") ||
                page->activityView()->isVisible()) {
                return false;
            }
            shownTitle = page->webView()->title();
            return shownTitle == title;
        });
    }

    static QLineEdit* field(QWidget* screen, const char* name) { return screen->findChild<QLineEdit*>(name); }
    static QPushButton* button(QWidget* screen, const char* name) { return screen->findChild<QPushButton*>(name); }
};

TEST_F(WebApiRoadsEndToEnd, ANewAccountSignsUpIsActivatedByItsMailedLinkAndSignsIn) {
    StartPageViewController* start = toStartPage();
    ASSERT_NE(start, nullptr);
    // The sign-up button of the navigation bar.
    QAbstractButton* signUpButton = NavigationItem::of(start)->rightBarButton();
    ASSERT_NE(signUpButton, nullptr);
    signUpButton->click();
    auto* signUp = waitForSignInScreen<ZelkSignUpPageViewController>();
    ASSERT_NE(signUp, nullptr);
    field(signUp, "usernameTextView")->setText(QStringLiteral("carol"));
    field(signUp, "passwordTextView")->setText(QStringLiteral("pa55word"));
    field(signUp, "password2TextView")->setText(QStringLiteral("pa55word"));
    button(signUp, "signupButton")->click();
    auto* activation = waitForSignInScreen<SignUpActivationViewController>();
    ASSERT_NE(activation, nullptr) << "the platform took the name and password";
    EXPECT_FALSE(platform().account("carol")) << "nothing is made before the address is given";
    button(activation, "emailButton")->click();
    auto* email = waitForSignInScreen<EmailSignUpViewController>();
    ASSERT_NE(email, nullptr);
    field(email, "emailTextField")->setText(QStringLiteral("carol@example.org"));
    field(email, "email2TextField")->setText(QStringLiteral("carol@example.org"));
    button(email, "signupButton")->click();
    auto* done = waitForSignInScreen<EmailSignUpSuccessViewController>();
    ASSERT_NE(done, nullptr);
    save(QStringLiteral("signup"));
    ASSERT_TRUE(platform().account("carol"));
    EXPECT_FALSE(platform().account("carol")->active);

    // The activation mail's link, opened as a browser would (trusting the platform's CA).
    const std::vector<CMail> mails = run->mailsSoFar();
    ASSERT_FALSE(mails.empty());
    EXPECT_EQ(mails.back().address, "carol@example.org");
    std::smatch link;
    ASSERT_TRUE(std::regex_search(mails.back().text, link, std::regex("https://\\S+/Activate\\.php\\?\\S+")));
    QNetworkRequest request(QUrl(QString::fromStdString(link.str())));
    request.setSslConfiguration(WebAPI::sslConfiguration());
    QNetworkAccessManager browser;
    std::unique_ptr<QNetworkReply> reply(browser.get(request));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_TRUE(platform().account("carol")->active);

    done->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    ASSERT_TRUE(signIn(QStringLiteral("carol"), QStringLiteral("pa55word")));
    EXPECT_EQ(Settings::sharedSettings().username(), "carol");
    save(QStringLiteral("signed-in-new-account"));
}

TEST_F(WebApiRoadsEndToEnd, AForgottenUserNameIsMailedToTheAccountsAddress) {
    StartPageViewController* start = toStartPage();
    ASSERT_NE(start, nullptr);
    start->forgotButton()->click();
    auto* choice = waitForSignInScreen<ForgotViewController>();
    ASSERT_NE(choice, nullptr);
    button(choice, "notLinkedButton")->click();
    auto* byEmail = waitForSignInScreen<EmailForgotViewController>();
    ASSERT_NE(byEmail, nullptr);
    const std::size_t before = run->mailsSoFar().size();
    field(byEmail, "emailTextField")->setText(QStringLiteral("alice@example.org"));
    button(byEmail, "sendButton")->click();
    auto* sent = waitForSignInScreen<ForgotSuccessViewController>();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->email(), "alice@example.org");
    save(QStringLiteral("forgotten"));
    const std::vector<CMail> mails = run->mailsSoFar();
    ASSERT_EQ(mails.size(), before + 1);
    EXPECT_EQ(mails.back().address, "alice@example.org");
    EXPECT_NE(mails.back().text.find("alice"), std::string::npos);
    sent->donePressed();
    EXPECT_NE(waitForSignInScreen<StartPageViewController>(), nullptr);
}

TEST_F(WebApiRoadsEndToEnd, ThePasswordAndTheAddressChangeOnThePlatform) {
    ASSERT_TRUE(signIn(QStringLiteral("alice"), run->alicePassword));
    FlipsideViewController* navigation = openSettings();
    ASSERT_NE(navigation, nullptr);
    button(menuOf(navigation), "myAccountButton")->click();
    auto* account = waitForTop<MyAccountSettingsViewController>(navigation);
    ASSERT_NE(account, nullptr);

    button(account, "changePasswordButton")->click();
    QWidget* change = navigation->topViewController();
    ASSERT_NE(field(change, "oldPasswordField"), nullptr);
    field(change, "oldPasswordField")->setText(run->alicePassword);
    field(change, "newPassword1Field")->setText(QStringLiteral("n3wsecret"));
    field(change, "newPassword2Field")->setText(QStringLiteral("n3wsecret"));
    button(change, "changeButton")->click();
    auto* passwordChanged = waitForTop<ChangePasswordConfirmViewController>(navigation);
    ASSERT_NE(passwordChanged, nullptr);
    save(QStringLiteral("password-changed"));
    run->alicePassword = QStringLiteral("n3wsecret");
    EXPECT_TRUE(platform().passwordMatches("alice", "n3wsecret"));
    EXPECT_FALSE(platform().passwordMatches("alice", "secret1"));
    EXPECT_EQ(Settings::sharedSettings().password(), "n3wsecret");
    navigation->popViewController(false);
    ASSERT_EQ(navigation->topViewController(), account);

    button(account, "changeEmailButton")->click();
    change = navigation->topViewController();
    ASSERT_NE(field(change, "email1Field"), nullptr);
    field(change, "passwordField")->setText(run->alicePassword);
    field(change, "email1Field")->setText(QStringLiteral("alice@example.net"));
    field(change, "email2Field")->setText(QStringLiteral("alice@example.net"));
    button(change, "doButton")->click();
    ASSERT_NE(waitForTop<ChangeEmailConfirmViewController>(navigation), nullptr);
    save(QStringLiteral("email-changed"));
    EXPECT_EQ(platform().account("alice")->email, "alice@example.net");
    closeSettings(navigation);
    platform().account("alice");
}

TEST_F(WebApiRoadsEndToEnd, TheOwnersTopicShowsOnTheTalkScreen) {
    ASSERT_TRUE(signIn(QStringLiteral("alice"), run->alicePassword));
    FlipsideViewController* navigation = openSettings();
    ASSERT_NE(navigation, nullptr);
    FlipsideStartViewController* menu = menuOf(navigation);
    ASSERT_TRUE(menu->channelSettingsButton()->isVisibleTo(menu)) << "alice owns the frequency";
    menu->channelSettingsButton()->click();
    auto* channel = waitForTop<ChannelSettingsViewController>(navigation);
    ASSERT_NE(channel, nullptr);
    button(channel, "changeTopicButton")->click();
    auto* topic = waitForTop<ChannelChangeTopicViewController>(navigation);
    ASSERT_NE(topic, nullptr);
    ASSERT_TRUE(waitUntil([&] { return topic->requestController() && !topic->requestController()->isLoading(); }))
        << "the topic is read first";
    EXPECT_EQ(topic->topicField()->text(), "");
    topic->topicField()->setText(QStringLiteral("Road works & detours"));
    Q_EMIT topic->topicField()->returnPressed();
    ASSERT_TRUE(waitUntil([&] { return navigation->topViewController() == channel; })) << "saved, the screen goes";
    closeSettings(navigation);
    EXPECT_EQ(platform().topic(demoFrequency), "Road works & detours");
    ASSERT_TRUE(waitUntil([] {
        return talk()->frequencyDisplay()->channelNameLabel()->text() == QStringLiteral("Road works & detours");
    }));
    save(QStringLiteral("topic"));
}

TEST_F(WebApiRoadsEndToEnd, TheHelpAndFeedbackPagesOpenFromThePlatform) {
    ASSERT_TRUE(signIn(QStringLiteral("alice"), run->alicePassword));
    FlipsideViewController* navigation = openSettings();
    ASSERT_NE(navigation, nullptr);
    button(menuOf(navigation), "helpButton")->click();
    auto* help = waitForTop<WebViewController>(navigation);
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(pageShows(help, QStringLiteral("Help")));
    save(QStringLiteral("help"), true);
    navigation->popViewController(false);

    button(menuOf(navigation), "supportButton")->click();
    auto* support = waitForTop<SupportViewController>(navigation);
    ASSERT_NE(support, nullptr);
    button(support, "feedbackButton")->click();
    auto* feedback = waitForTop<WebViewController>(navigation);
    ASSERT_NE(feedback, nullptr);
    ASSERT_TRUE(pageShows(feedback, QStringLiteral("Feedback")));
    save(QStringLiteral("feedback"), true);
    closeSettings(navigation);
}

TEST_F(WebApiRoadsEndToEnd, AReportedParticipantIsRecordedByThePlatform) {
    ASSERT_TRUE(signIn(QStringLiteral("alice"), run->alicePassword));
    const std::size_t before = platform().abuseReports().size();
    talk()->reportAbuseAbuserAdminSource(QStringLiteral("echo"), false, QStringLiteral("PublicMode"));
    ASSERT_TRUE(waitUntil([&] { return platform().abuseReports().size() == before + 1; }));
    const auto report = platform().abuseReports().back();
    EXPECT_EQ(report.reporter, "alice");
    EXPECT_EQ(report.abuser, "echo");
    EXPECT_EQ(report.frequency, static_cast<uint32_t>(demoFrequency));
    EXPECT_TRUE(report.reporterAdmin) << "alice owns the frequency";
    ASSERT_TRUE(waitUntil([] { return talk()->shownAlert() != nullptr && talk()->shownAlert()->isVisible(); }));
    save(QStringLiteral("report-abuse"));
    talk()->shownAlert()->clickButtonAtIndex(0);
}

} // namespace
