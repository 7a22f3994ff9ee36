// Walks every screen of the app the way a user reaches it, in the app's own 320 x 568 window on a
// virtual X screen, against the loopback platform and the web fakes, and looks at each with
// ScreenCheck: readable texts, nothing cut or overlapping, no see-through layers, no content
// widget of zero size. Every screen's picture lands in <build>/screenshots/walk-<screen>.png.

#include "Classes/Account/FacebookForgotViewController.h"
#include "Classes/Account/ForgotViewController.h"
#include "Classes/Account/GuestSignInViewController.h"
#include "Classes/Account/StartPageViewController.h"
#include "Classes/Account/ZelkSignUpPageViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/FlipsideStartViewController.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Support/TipsViewController.h"
#include "tests/Classes/support/AnimationTestSupport.h"
#include "tests/Classes/support/ScreenCheck.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/AudioBarsView.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/MainActionSheetsController.h"
#include "Classes/Talk/UIStickButton.h"
#include "Classes/Talk/UsersViewController.h"
#include "QXAudio/CAURecorder.h"
#include "Classes/Audio/AUAudioController.h"
#include "tests/Client/TalkTestSupport.h"
#include "Classes/Account/MyPreferencesViewController.h"
#include "Classes/Channel/ChannelSettingsViewController.h"
#include "Classes/Channel/MyMessagesViewController.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Social/AllFriendsManagerViewController.h"
#include "Classes/Social/FriendsLookupViewController.h"
#include "Classes/Social/ManageFriendsViewController.h"
#include "Classes/Social/TellAFriend.h"
#include "Classes/Social/TwitterSignInViewController.h"
#include "Classes/Support/SupportViewController.h"
#include "tests/Classes/support/FakeTwitter.h"
#include "tests/support/CFakeWebApi.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

using TestSupport::ScreenCheck;

// Test fixture shared by the sign-in walks and, through its subclasses, by the talk-screen and
// account walks. Each test or subclass SetUp builds its own TalkScreenFixture into `fixture`, so
// the accessors below only work once that has happened. The base holds the screen checker and the
// fake web API, which live as long as the test does.
class ScreenWalker : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no walk runs on another
        // platform, where the pictures would not match what the user sees.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
        // Makes the settings menu a FlipsideStartViewController for the whole test. TearDown
        // clears the maker again, so no test leaves its lambda installed for the next one.
        MainViewController::setSettingsMenuMaker([] { return new FlipsideStartViewController; });
    }
    void TearDown() override { MainViewController::setSettingsMenuMaker(nullptr); }

    // The app's web API answers from the fake.
    void pointAtWebFake() {
        // Both settings must be set before the app sends its first web request. The walks call
        // this before launch or signIn, and the fake must already be serving, which holds because
        // `web` is a member built before any test body runs.
        Settings::sharedSettings().setWebAPIBase(QString::fromStdString(web.baseUrl()));
        Settings::sharedSettings().setWebAPICAFile(QString::fromStdString(web.caFile()));
    }
    void answerWeb(const std::string& script, bool success, const QString& error = QString()) {
        // For example, answerWeb("ValidateUsernameAndPassword.php", false, "USERNAME_EXISTS")
        // makes the fake answer HTTP 200 with the compact body
        // {"status":"failure","error":"USERNAME_EXISTS"}. On success no error key is added.
        QJsonObject reply{{QStringLiteral("status"), success ? QStringLiteral("success") : QStringLiteral("failure")}};
        if (!success) {
            reply.insert(QStringLiteral("error"), error);
        }
        // The path joins the app's "/zelk_app/" prefix and the script name. A later answer for the
        // same script is passed to the fake again, so what a repeat does depends on the fake.
        web.answer("/zelk_app/" + script, {200, QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()});
    }

    // These three dereference `fixture` and must not be called before the test or SetUp has
    // created it.
    QWidget* window() const { return fixture->delegate->window(); }
    QWidget* root() const { return fixture->delegate->rootViewController(); }
    NavigationController* signInNavigation() const { return fixture->delegate->navigationController(); }

    // Presses a button of the screen by its name, as the user would.
    static void press(QWidget* screen, const char* name) {
        // findChild searches the whole subtree of the screen by object name, so a nested button is
        // found too. If two children share the name, either one may be returned.
        auto* button = screen->findChild<QAbstractButton*>(QLatin1String(name));
        // In a void helper, a fatal assertion returns only from this helper; the calling test goes
        // on, and its next wait or check then fails instead.
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // The alert on show, the latest one when there are several.
    static AlertView* shownAlert() {
        // Scans every widget of the application, because alerts are not reached through any one
        // screen. It keeps the last visible AlertView met in the order allWidgets lists them, and
        // returns null when none is visible.
        AlertView* shown = nullptr;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* alert = qobject_cast<AlertView*>(widget); alert != nullptr && alert->isVisible()) {
                shown = alert;
            }
        }
        return shown;
    }
    bool waitForAlert() {
        // Polls until some alert is visible; the walks wrap this in ASSERT_TRUE so that a missing
        // alert stops the test before a screenshot of the wrong screen is taken.
        return fixture->waitUntil([] { return shownAlert() != nullptr; });
    }
    static void dismissAlert() {
        if (AlertView* alert = shownAlert()) {
            // Button 0 answers the alert; when no alert is shown nothing is clicked. That is why
            // the loops below may call this after every screen.
            alert->clickButtonAtIndex(0);
        }
        // Lets the click's effects, such as the alert closing, run before the next step looks at
        // the screen.
        QCoreApplication::processEvents();
    }

    template <typename Screen>
    Screen* waitForTop(NavigationController* navigation) {
        // The wait's own result is dropped; the caller checks the returned pointer. It is null
        // when no poll ever saw a Screen at the top, and otherwise holds the last one a poll saw.
        Screen* screen = nullptr;
        fixture->waitUntil([&] {
            screen = qobject_cast<Screen*>(navigation->topViewController());
            // A Screen pushed but not yet shown does not count, so the screenshot that follows
            // sees it on screen.
            return screen != nullptr && screen->isVisible();
        });
        return screen;
    }

    // Every visible list of the screen without rows says so in words.
    static void expectEmptyListsSaySo(QWidget* screen, const char* name) {
        // The fatal assertion only returns from this helper, which keeps a null top screen from
        // being dereferenced below.
        ASSERT_NE(screen, nullptr) << name;
        for (QAbstractItemView* list : screen->findChildren<QAbstractItemView*>()) {
            // Only visible lists with a model and no rows at their root index are judged. Lists
            // with rows, hidden lists and lists without a model are skipped.
            if (!list->isVisible() || list->model() == nullptr || list->model()->rowCount(list->rootIndex()) > 0) {
                continue;
            }
            bool said = false;
            // All labels of the screen are searched, not just those inside the list. A label
            // counts when it is visible, has text, and its global rectangle meets the list's
            // viewport. For example, a 100 x 20 label at (10, 200) meets a 320 x 300 viewport at
            // (0, 150).
            for (QLabel* label : screen->findChildren<QLabel*>()) {
                const QRect shown(label->mapToGlobal(QPoint(0, 0)), label->size());
                said = said || (label->isVisible() && !label->text().isEmpty() &&
                                shown.intersects(QRect(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size())));
            }
            EXPECT_TRUE(said) << name << ": an empty list says nothing";
        }
    }

    // A ticked and an unticked check box of the screen differ at a glance: their boxes' pictures
    // differ in a good part of their pixels.
    static void expectTicksStandOut(QWidget* screen, const char* name) {
        QImage ticked;
        QImage unticked;
        // When several boxes share a state, the last visible one met overwrites the earlier grabs.
        // Only the indicator rectangle the style reports is grabbed, not the box's text.
        for (QCheckBox* box : screen->findChildren<QCheckBox*>()) {
            if (!box->isVisible()) {
                continue;
            }
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            (box->isChecked() ? ticked : unticked) = box->grab(indicator).toImage().convertToFormat(QImage::Format_RGB32);
        }
        // Both states must appear among the visible boxes, or there is nothing to compare.
        ASSERT_FALSE(ticked.isNull() || unticked.isNull()) << name << ": needs a ticked and an unticked box";
        int differ = 0;
        // Only the overlap of the two pictures is compared, in case the two indicators differ in
        // size.
        const int width = std::min(ticked.width(), unticked.width());
        const int height = std::min(ticked.height(), unticked.height());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const QColor a = ticked.pixelColor(x, y);
                const QColor b = unticked.pixelColor(x, y);
                // A pixel counts as different when some colour channel differs by more than 60 out
                // of 255. A change of 40 in all three channels does not count; a change of 61 in
                // red alone does.
                differ += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())}) > 60;
            }
        }
        // More than a fifth of the compared pixels must differ. For a 16 x 16 indicator, that is
        // 256 pixels, so at least 52 must differ.
        EXPECT_GT(differ * 5, width * height) << name << ": ticked and unticked boxes look alike";
    }

    // Waits until no request overlay is on show (the screen has its answer).
    bool answered() {
        // Any visible widget named "PendingRequest", anywhere in the application, counts as the
        // overlay.
        const auto overlayShown = [] {
            for (QWidget* widget : QApplication::allWidgets()) {
                if (widget->objectName() == QLatin1String("PendingRequest") && widget->isVisible()) {
                    return true;
                }
            }
            return false;
        };
        // Returns whether the overlay went away within the wait. Several callers ignore this and
        // rely on the screenshot check that follows to show a screen that is still waiting.
        return fixture->waitUntil([&] { return !overlayShown(); });
    }

    // Pictures go to the build's screenshot directory. ScreenCheck writes the walk-<screen>.png
    // files named by each EXPECT_SCREEN_CLEAN.
    ScreenCheck check{QStringLiteral(ZELK_SCREENSHOT_DIR)};
    TestSupport::CFakeWebApi web;
    // Members are destroyed in reverse order, so the fixture and the app it runs go before the web
    // fake and the checker.
    std::unique_ptr<TalkScreenFixture> fixture;
};

// The sign-in screens of a launch without credentials, with the alerts they raise.
TEST_F(ScreenWalker, SignInScreensAndTheirAlerts) {
    // This launch points the app at the web fake before anything starts, because sign-up talks to
    // the web API.
    fixture = std::make_unique<TalkScreenFixture>();
    pointAtWebFake();
    // An empty name and password, so the app launches into the sign-in navigation rather than the
    // talk screen.
    fixture->seedAccount(QString(), QString(""));
    ASSERT_TRUE(fixture->launch());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    NavigationController* navigation = signInNavigation();
    ASSERT_NE(navigation, nullptr);
    StartPageViewController* start = waitForTop<StartPageViewController>(navigation);
    ASSERT_NE(start, nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "start-page");

    // Signing in with empty fields, then without a password.
    start->signInButton()->click();
    ASSERT_TRUE(waitForAlert());
    EXPECT_SCREEN_CLEAN(check, window(), "start-page-no-user-name");
    dismissAlert();
    start->usernameField()->setText(QStringLiteral("carol"));
    start->signInButton()->click();
    ASSERT_TRUE(waitForAlert());
    EXPECT_SCREEN_CLEAN(check, window(), "start-page-no-password");
    dismissAlert();

    // Sign-up: a name too short, then one the web API refuses.
    press(navigation, "signUpBarButton");
    auto* signUp = waitForTop<ZelkSignUpPageViewController>(navigation);
    ASSERT_NE(signUp, nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "sign-up");
    // "ca" is two letters. The web reply is only scripted further down, so the refusal scripted
    // there is what the second attempt meets.
    signUp->findChild<QLineEdit*>(QStringLiteral("usernameTextView"))->setText(QStringLiteral("ca"));
    press(signUp, "signupButton");
    ASSERT_TRUE(waitForAlert());
    EXPECT_SCREEN_CLEAN(check, window(), "sign-up-name-too-short");
    dismissAlert();
    // Scripted before the second sign-up press, so that press meets a failure reply carrying the
    // USERNAME_EXISTS error.
    answerWeb("ValidateUsernameAndPassword.php", false, QStringLiteral("USERNAME_EXISTS"));
    signUp->findChild<QLineEdit*>(QStringLiteral("usernameTextView"))->setText(QStringLiteral("carol"));
    // Both password fields get the same value, so the only thing left to refuse is the name.
    for (const char* field : {"passwordTextView", "password2TextView"}) {
        signUp->findChild<QLineEdit*>(QLatin1String(field))->setText(QStringLiteral("secret1"));
    }
    press(signUp, "signupButton");
    ASSERT_TRUE(waitForAlert());
    EXPECT_SCREEN_CLEAN(check, window(), "sign-up-request-failed");
    dismissAlert();
    press(signUp, "activationTroubleButton");
    // Only checks that something was pushed over the sign-up screen; it does not check which
    // screen.
    ASSERT_NE(navigation->topViewController(), signUp);
    EXPECT_SCREEN_CLEAN(check, window(), "activation-trouble");
    // Without animation the start page is at the top at once, and `start` still points at it for
    // the next road.
    navigation->popToRootViewController(false);

    // The forgotten account: both roads.
    start->forgotButton()->click();
    auto* forgot = waitForTop<ForgotViewController>(navigation);
    ASSERT_NE(forgot, nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "forgot");
    press(forgot, "linkedButton");
    ASSERT_NE(waitForTop<FacebookForgotViewController>(navigation), nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "forgot-through-facebook");
    // Back to the forgot screen, so its second button can be pressed on the same instance.
    navigation->popViewController(false);
    press(forgot, "notLinkedButton");
    // As with activation trouble, only a change of the top screen is checked here.
    ASSERT_NE(navigation->topViewController(), forgot);
    EXPECT_SCREEN_CLEAN(check, window(), "forgot-through-e-mail");
    navigation->popToRootViewController(false);

    // The guest terms and the tips as a tutorial.
    start->guestButton()->click();
    ASSERT_NE(waitForTop<GuestSignInViewController>(navigation), nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "guest-terms");
    navigation->popToRootViewController(false);
    // After popping to the root the start page is shown again, so its tutorial button can be
    // pressed.
    start->tutorialButton()->click();
    ASSERT_NE(waitForTop<TipsViewController>(navigation), nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "tips-tutorial");
}

// The tips as they come after a first sign-in with an account, over the start page.
TEST_F(ScreenWalker, TipsPresentedAfterSignIn) {
    fixture = std::make_unique<TalkScreenFixture>();
    // No web fake is set up here, because this road signs in through the platform only.
    fixture->seedAccount(QString(), QString(""));
    // Set before launch so the first sign-in presents the tips.
    Settings::sharedSettings().setShowTipsOnStartup(true);
    ASSERT_TRUE(fixture->launch());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    StartPageViewController* start = waitForTop<StartPageViewController>(signInNavigation());
    ASSERT_NE(start, nullptr);
    start->usernameField()->setText(QStringLiteral("alice"));
    start->passwordField()->setText(QStringLiteral("secret"));
    start->signInButton()->click();
    TipsViewController* tips = nullptr;
    // The tips come as a modal over the root controller, not through the sign-in navigation, so
    // the wait asks ModalPresentation for them.
    ASSERT_TRUE(fixture->waitUntil([&] {
        tips = qobject_cast<TipsViewController*>(ModalPresentation::presentedViewController(root()));
        return tips != nullptr && tips->isVisible();
    }));
    EXPECT_SCREEN_CLEAN(check, window(), "tips-after-sign-in");
    press(tips, "nextButton");
    EXPECT_SCREEN_CLEAN(check, window(), "tips-after-sign-in-page-2");
}

// Alice on frequency 100 with Bob, her friend, beside her, Dan (no friend) and Carol (a friend
// who is offline); the users' do-not-disturb settings let every whisper through.
class TalkScreenWalk : public ScreenWalker {
protected:
    // The base SetUp runs first, for the platform check and the settings-menu maker. If it fails,
    // the rest of the walk's setup still runs, so the fatal assertions here stop it.
    void SetUp() override {
        ScreenWalker::SetUp();
        TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
        options.accounts.addAccount("carol", "secret");
        options.accounts.addAccount("dan", "secret");
        // A 30-second floor limit for every talker on this platform.
        options.floorTimeLimitSeconds = 30;
        fixture = std::make_unique<TalkScreenFixture>(options);
        // Set before sign-in, so the talk screen starts with these values.
        Settings::sharedSettings().setSquelchSound(true);
        Settings::sharedSettings().setDNDStatus(ParticipantDndStatus());
        // Each status is set in both directions, from Alice to the friend and from the friend to
        // Alice.
        for (const char* name : {"bob", "carol"}) {
            fixture->platform.setFriendStatus("alice", name, 3);
            fixture->platform.setFriendStatus(name, "alice", 3);
        }
        ASSERT_TRUE(fixture->signIn(QStringLiteral("alice")));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        for (const char* name : {"bob", "dan"}) {
            auto talker = std::make_unique<ClientTests::CTalker>(fixture->platform);
            // The && stops at the first failure, so tune only runs after a sign-in that worked,
            // and the streamed name tells which talker failed.
            ASSERT_TRUE(talker->signIn(name, "secret") && talker->tune(100)) << name;
            talkers[name] = std::move(talker);
        }
        // The walks start only when Dan shows in the channel list and Bob in the friends list.
        // Without this wait, the first screenshot or select could run before the lists are filled.
        ASSERT_TRUE(fixture->waitUntil([this] {
            return screen()->channelUsersArray().getParticipantIndexWithName("dan") >= 0 &&
                   !screen()->friendsUsersArray().getParticipantWithId(id("bob")).isNull();
        }));
    }
    void TearDown() override {
        // The talkers were built on the fixture's platform, so they are destroyed here, while the
        // fixture still exists.
        talkers.clear();
        ScreenWalker::TearDown();
    }

    MainViewController* screen() const { return fixture->screen(); }
    // at() throws std::out_of_range for a name that is not among the talkers, which ends the test
    // rather than using a missing talker.
    uint32_t id(const char* name) { return talkers.at(name)->client->getGandryId(); }
    // The user taps the hit zone under the talk button: the next talk view.
    // Once the view in front has come (the hit zone takes taps again); waits for the next view.
    void tapHitZone() {
        QPushButton* zone = screen()->hitZoneButton();
        // Waits until the hit zone takes taps again. A click on a disabled button does nothing, so
        // an earlier click would be lost.
        ASSERT_TRUE(fixture->waitUntil([&] { return zone->isEnabled() && zone->isVisible(); }));
        const std::int32_t before = screen()->pttState();
        zone->click();
        // The state before the click is kept so the wait can tell when the next talk view has
        // come.
        ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttState() != before; }));
        // Animations are run to their end so the following screenshot does not catch a view in
        // mid-slide.
        TestSupport::finishAnimations(window());
    }
    void select(UsersViewController* list, const ParticipantsArray& rows, const char* name) {
        // The row is looked up by name in the same array the list shows.
        list->selectIndexAnimated(static_cast<int>(rows.getParticipantIndexWithName(QLatin1String(name))), false);
        // The screen is told about the selection directly; selectIndexAnimated is followed by this
        // call so the screen reacts as it would to a user's choice.
        screen()->userSelected(list);
    }
    // Someone whispers to Alice; waits until her screen shows it.
    bool whispers(const char* name, const std::function<bool()>& arrived) {
        ClientTests::CTalker& talker = *talkers.at(name);
        // The talker's event count before the request makes waitFor look only at events that come
        // after it, not at an earlier whisper status.
        const size_t from = talker.count();
        // The whisper counts as arrived only when the request returns 1, the talker reports
        // SubStatusWhispering, and the given predicate holds on Alice's screen.
        return talker.client->requestWhisper(fixture->client()->getGandryId()) == 1 &&
               talker.waitFor("subStatus", SubStatusWhispering, from) && fixture->waitUntil(arrived);
    }
    bool endsWhisper(const char* name) {
        ClientTests::CTalker& talker = *talkers.at(name);
        const size_t from = talker.count();
        // Same pattern as whispers: the release must return 1 and a later SubStatusIdle must show,
        // so the next step starts with the whisper over.
        return talker.client->releaseWhisper() == 1 && talker.waitFor("subStatus", SubStatusIdle, from);
    }
    // The sheet on show, answered with its cancel button after the look.
    void lookAtSheetAndCancel(const char* name) {
        // The talk screen's sheets controller is asked first. When it has no sheet on show, the
        // visible ActionSheets under the root are searched, and the last visible one found wins.
        ActionSheet* sheet = screen()->actionSheetsController() != nullptr
                                 ? screen()->actionSheetsController()->shownSheet()
                                 : nullptr;
        if (sheet == nullptr) {
            for (ActionSheet* shown : root()->findChildren<ActionSheet*>()) {
                sheet = shown->isVisible() ? shown : sheet;
            }
        }
        ASSERT_NE(sheet, nullptr) << name;
        EXPECT_SCREEN_CLEAN(check, window(), name);
        // The cancel button closes the sheet without choosing an entry, so the screen is back
        // where it was for the next step.
        sheet->clickButtonAtIndex(sheet->cancelButtonIndex());
    }

    std::map<std::string, std::unique_ptr<ClientTests::CTalker>> talkers;
};

// Presses the entry of the talk screen's sheet on show.
void pressSheetEntry(MainViewController* screen, std::int32_t entry) {
    MainActionSheetsController* sheets = screen->actionSheetsController();
    ASSERT_NE(sheets, nullptr);
    ActionSheet* sheet = sheets->shownSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet's buttons are found by entry id, not by position, because the entries on show
    // vary. For example, with current buttons {5, 9, 2} and entry 9, the button at index 1 is
    // clicked.
    const auto& buttons = sheets->currentButtons();
    const auto at = std::find(buttons.begin(), buttons.end(), entry);
    // A fatal assertion in this free function returns only from it; the streamed entry id names
    // the missing entry.
    ASSERT_NE(at, buttons.end()) << entry;
    sheet->clickButtonAtIndex(static_cast<int>(at - buttons.begin()));
}

// The public view idle, listening, talking, with its sheets.
TEST_F(TalkScreenWalk, PublicView) {
    EXPECT_SCREEN_CLEAN(check, window(), "talk-public");
    screen()->audioButton()->click();
    lookAtSheetAndCancel("sheet-audio");
    // The background button is checked first, since a null one would crash the click rather than
    // fail the test.
    ASSERT_NE(screen()->backgroundButton(), nullptr);
    screen()->backgroundButton()->click();
    lookAtSheetAndCancel("sheet-backgrounding");

    ClientTests::CTalker& bob = *talkers.at("bob");
    // requestFloor returning 1 is the success value these walks expect; Alice's screen then turns
    // to listening.
    ASSERT_EQ(bob.client->requestFloor(), 1);
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttPublicState() == MainViewController::PublicListening; }));
    EXPECT_SCREEN_CLEAN(check, window(), "talk-public-listening");
    // While someone else talks, the frequency gesture brings up the speaker sheet.
    screen()->frequencyTouchGestureMade();
    lookAtSheetAndCancel("sheet-speaker");
    ASSERT_EQ(bob.client->releaseFloor(), 1);
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttPublicState() == MainViewController::PublicIdle; }));

    // A guest talks: the platform gives guests no name.
    ClientTests::CTalker guest(fixture->platform);
    ASSERT_TRUE(guest.signIn() && guest.tune(100));
    ASSERT_EQ(guest.client->requestFloor(), 1);
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttPublicState() == MainViewController::PublicListening; }));
    EXPECT_SCREEN_CLEAN(check, window(), "talk-public-guest-talking");
    const QString speaking = screen()->frequencyDisplay()->channelActionLabel()->text();
    // The caption must have no double spaces and no spaces at either end. For example, "  is
    // talking" and "Bob  talks" both fail.
    EXPECT_FALSE(speaking.contains(QStringLiteral("  ")) || speaking != speaking.trimmed()) << speaking.toStdString();
    ASSERT_EQ(guest.client->releaseFloor(), 1);
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttPublicState() == MainViewController::PublicIdle; }));

    screen()->pttButtonPressed();
    ASSERT_TRUE(fixture->waitUntil([&] {
        // Every poll moves the virtual audio device forward by 2, so the recorder has input to
        // start on; without it the recorder could stay stopped.
        fixture->device.advance(2);
        CAURecorder* recorder = screen()->audioController()->getFloorRecorder();
        return recorder != nullptr && recorder->isRunning();
    }));
    EXPECT_SCREEN_CLEAN(check, window(), "talk-own-floor");
    // Alice speaks: the level bars rise with her voice on the screen.
    fixture->device.setMicrophone(CVirtualAudioDevice::speechLike(48000, 48000 * 4), true);
    auto* bars = screen()->stateView(MainViewController::StatePublic)->findChild<AudioBarsView*>();
    ASSERT_NE(bars, nullptr);
    const auto barsShown = [&] {
        fixture->device.advance(2);
        QCoreApplication::processEvents();
        // Each poll moves the device on, runs events, grabs the bars and counts the lit pixels.
        const QImage shown = check.grabOf(bars);
        int lit = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                // A pixel counts as lit when its green is above 80 and beats red by more than 40
                // and blue by more than 30. For example, (30, 200, 60) counts; (150, 170, 150)
                // does not.
                lit += pixel.green() > 80 && pixel.green() > pixel.red() + 40 && pixel.green() > pixel.blue() + 30;
            }
        }
        // Once more than 100 pixels are lit, the whole window is saved under its own name, so the
        // speaking state has a picture next to the others.
        if (lit > 100) {
            check.grabOf(window()).save(QStringLiteral(ZELK_SCREENSHOT_DIR "/walk-talk-own-floor-speaking.png"));
        }
        return lit > 100;
    };
    // A longer wait of up to ten seconds, because the bars must follow the audio as it is fed.
    EXPECT_TRUE(fixture->waitUntil(barsShown, std::chrono::seconds(10))) << "talk-own-floor: no level bars show while Alice talks";
    // Releasing ends Alice's floor before the fixture is torn down.
    screen()->pttButtonReleased();
}

// The whisper view: the list, a whisper of Alice's, an incoming whisper and its caption.
TEST_F(TalkScreenWalk, WhisperView) {
    // One tap on the hit zone turns the public view into the whisper view, as the assertion below
    // requires.
    tapHitZone();
    ASSERT_EQ(screen()->pttState(), MainViewController::StateWhisper);
    select(screen()->whisperList(), screen()->channelUsersArray(), "dan");
    EXPECT_SCREEN_CLEAN(check, window(), "talk-whisper");
    // The touch gesture on the whisper list brings up the sheet for the selected participant, Dan.
    screen()->usersTouchGestureMade(screen()->whisperList());
    lookAtSheetAndCancel("sheet-whisper-participant");

    screen()->pttButtonPressed();
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttWhisperState() == MainViewController::WhisperWhispering; }));
    EXPECT_SCREEN_CLEAN(check, window(), "talk-whispering");
    screen()->pttButtonReleased();
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttWhisperState() == MainViewController::WhisperIdle; }));

    // Dan whispers to Alice. The predicate waits until her whisper view shows the incoming state.
    ASSERT_TRUE(whispers("dan", [&] { return screen()->pttWhisperState() == MainViewController::WhisperIncoming; }));
    EXPECT_SCREEN_CLEAN(check, window(), "talk-whisper-incoming");
    // Holding the hit zone ignores the whisperer: the talk screen's alert.
    screen()->hitZoneButtonPressed();
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->ignoreAlert() != nullptr && screen()->ignoreAlert()->isVisible(); }));
    screen()->hitZoneButtonReleased();
    EXPECT_SCREEN_CLEAN(check, window(), "talk-ignore-alert");
    screen()->ignoreAlert()->clickButtonAtIndex(0);
    // Dan's whisper ends before the test waits for the screen to leave the incoming state.
    ASSERT_TRUE(endsWhisper("dan"));
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttWhisperState() != MainViewController::WhisperIncoming; }));
}

// The friends view: a friend selected, a recording for an offline friend, a friend's whisper.
TEST_F(TalkScreenWalk, FriendsView) {
    // Two taps step from the public view through the whisper view to the friends view.
    tapHitZone();
    tapHitZone();
    ASSERT_EQ(screen()->pttState(), MainViewController::StateFriendsWhisper);
    select(screen()->friendsList(), screen()->friendsUsersArray(), "bob");
    EXPECT_SCREEN_CLEAN(check, window(), "talk-friends");
    screen()->usersTouchGestureMade(screen()->friendsList());
    lookAtSheetAndCancel("sheet-friend");

    // Offline friends are shown after this, so Carol, who is offline, gets a row that can be
    // selected.
    screen()->friendsController()->setViewOffline(true);
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->friendsUsersArray().getParticipantIndexWithName("carol") >= 0; }));
    select(screen()->friendsList(), screen()->friendsUsersArray(), "carol");
    // Talking to an offline friend is the recording state that the screenshot captures.
    screen()->pttButtonPressed();
    ASSERT_TRUE(fixture->waitUntil(
        [&] { return screen()->pttFriendsWhisperState() == MainViewController::WhisperWhispering; }));
    EXPECT_SCREEN_CLEAN(check, window(), "talk-friends-recording");
    screen()->pttButtonReleased();
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttFriendsWhisperState() == MainViewController::WhisperIdle; }));

    ASSERT_TRUE(whispers("bob", [&] { return screen()->pttFriendsWhisperState() == MainViewController::WhisperIncoming; }));
    EXPECT_SCREEN_CLEAN(check, window(), "talk-friends-incoming");
    ASSERT_TRUE(endsWhisper("bob"));
}

// The authentication view while the registration goes unanswered.
TEST_F(ScreenWalker, AuthenticationView) {
    fixture = std::make_unique<TalkScreenFixture>();
    // Calls to method 0 of GandryClientService are never answered, so the app stays in
    // registration for the screenshot.
    TestPlatform::CScriptedAnswer hold;
    hold.service = "GandryClientService";
    hold.method = 0;
    hold.action = TestPlatform::CScriptedAnswer::CAction::NeverAnswer;
    fixture->platform.scriptAnswer(hold);
    // A stored account, so the launch goes to the talk screen and its authentication view rather
    // than the start page.
    fixture->seedAccount(QStringLiteral("alice"));
    ASSERT_TRUE(fixture->launch());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    // Waits until the registration has been sent and is still waiting for its answer.
    ASSERT_TRUE(fixture->waitUntil([&] { return fixture->screen()->gandryStatus() == StatusRegistering; }));
    EXPECT_SCREEN_CLEAN(check, window(), "talk-authentication");
}

// Someone holds the floor when the connection goes: the disconnected view with its countdown,
// the talk button grey.
TEST_F(TalkScreenWalk, DisconnectedView) {
    ClientTests::CTalker& bob = *talkers.at("bob");
    // Bob holds the floor when the connection drops, which is what this view is meant to show.
    ASSERT_EQ(bob.client->requestFloor(), 1);
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttPublicState() == MainViewController::PublicListening; }));
    ASSERT_TRUE(fixture->loseConnection());
    ASSERT_TRUE(fixture->waitUntil([&] { return screen()->pttState() == MainViewController::StateDisconnected; }));
    EXPECT_SCREEN_CLEAN(check, window(), "talk-disconnected");
    // The disabled talk button shows its grey picture (the alert may lie over part of it on the
    // screen): hardly a pixel of it is strongly coloured.
    const QImage button = screen()->talkButton()->grab().toImage();
    int coloured = 0;
    for (int y = 0; y < button.height(); ++y) {
        for (int x = 0; x < button.width(); ++x) {
            // hsvSaturation runs from 0 to 255, and only pixels above 90 count as coloured.
            coloured += button.pixelColor(x, y).hsvSaturation() > 90 ? 1 : 0;
        }
    }
    // Fewer than one pixel in twenty may be coloured. For a 100 x 100 button, that means fewer
    // than 500.
    EXPECT_LT(coloured, button.width() * button.height() / 20) << "talk-disconnected: the talk button is not grey";
    // The countdown to the next attempt.
    ASSERT_TRUE(fixture->waitUntil([&] {
        // The reconnection alert belongs to the delegate, not to the talk screen, so it is looked
        // up there.
        return fixture->delegate->reconnectionAlert() != nullptr && fixture->delegate->reconnectionAlert()->isVisible();
    }));
    EXPECT_SCREEN_CLEAN(check, window(), "talk-reconnection-alert");
}

// Alice, owner of frequency 100, with friends, a friend request, messages and keys: the screens
// of the friends, the message log, the settings menu and the channel settings.
class AccountWalk : public ScreenWalker {
protected:
    void SetUp() override {
        // Runs the base checks, then builds a platform with the three extra accounts, and points
        // the app at the web fake before signing in.
        ScreenWalker::SetUp();
        TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
        for (const char* name : {"annabel", "anton", "dan"}) {
            options.accounts.addAccount(name, "secret");
        }
        fixture = std::make_unique<TalkScreenFixture>(options);
        pointAtWebFake();
        // Friend and admin statuses are set with their own numbers in each direction; the walks
        // below show what the screens make of them.
        fixture->platform.setFriendStatus("alice", "bob", 3);
        fixture->platform.setFriendStatus("bob", "alice", 3);
        fixture->platform.setFriendStatus("alice", "dan", 1);
        fixture->platform.setFriendStatus("dan", "alice", 2);
        fixture->platform.seedAdmin(100, "alice", 3);
        fixture->platform.seedAdmin(100, "annabel", 2);
        // Frequency 100 is seeded as locked.
        fixture->platform.seedLock(100, true);
        // Every entry goes into Alice's message log. The optional arguments are passed on as
        // given, as with the offline whisper entry below.
        const auto add = [this](int type, const std::string& body, const std::string& arguments = std::string()) {
            fixture->platform.addMessageLogEntry("alice", type, body, arguments);
        };
        // Five entries in all; MessageLog waits for exactly this number.
        add(1, R"({"BODY":"MESSAGE_LOG_KEY_GIVEN","ARGS":["300"]})");
        add(3, R"({"BODY":"MESSAGE_LOG_FRIEND_REQUEST","ARGS":["dan"]})");
        add(2, R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":["bob"]})");
        add(16, R"({"BODY":"MESSAGE_LOG_OFFLINE_WHISPER","ARGS":["bob"]})", "[412,3500]");
        // A long announcement text, used to see how an expanded row lays out long text.
        add(8, R"({"BODY":"MESSAGE_LOG_CHANNEL_ANNOUNCEMENT","ARGS":[300,"Practice moves to Thursday at eight; bring the new songs and a good mood, everyone."]})");
        // All seeding comes before sign-in, so the first screen already shows the friends, keys
        // and messages.
        ASSERT_TRUE(fixture->signIn(QStringLiteral("alice")));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }

    MainViewController* screen() const { return fixture->screen(); }
    FlipsideViewController* openSettings() {
        screen()->findChild<QPushButton*>(QStringLiteral("settingsButton"))->click();
        // The settings come up as a modal over the root controller.
        auto* settings = qobject_cast<FlipsideViewController*>(ModalPresentation::presentedViewController(root()));
        // EXPECT rather than ASSERT: gtest's fatal assertions only compile in functions returning
        // void, and this one returns a pointer. Callers ASSERT on the result themselves.
        EXPECT_NE(settings, nullptr);
        return settings;
    }
    void pressSheetEntry(std::int32_t entry) { ::pressSheetEntry(screen(), entry); }
    static FlipsideStartViewController* menuOf(FlipsideViewController* settings) {
        // The menu is the first controller of the settings navigation. value(0) gives null on an
        // empty list, and qobject_cast passes that null on.
        return qobject_cast<FlipsideStartViewController*>(settings->viewControllers().value(0));
    }
    // Opens a row of the settings menu, looks at what it pushed and goes back to the menu.
    QWidget* openRow(FlipsideViewController* settings, const char* row, const char* name) {
        press(menuOf(settings), row);
        QWidget* pushed = settings->topViewController();
        // If the press pushed nothing, the menu itself is returned; this expectation makes that
        // case show in the results.
        EXPECT_NE(pushed, menuOf(settings)) << row;
        // Lets the pushed screen's request finish before the picture is taken; the result is not
        // checked here.
        answered();
        EXPECT_SCREEN_CLEAN(check, window(), name);
        return pushed;
    }
};

// The friends screens from the talk screen's friends button and from the settings menu, the
// user search, tell a friend and the Twitter sign-in.
TEST_F(AccountWalk, FriendsScreens) {
    screen()->findChild<QPushButton*>(QStringLiteral("friendsButton"))->click();
    // The friends screen is a modal over the root; its overview is the list of sections walked
    // below.
    auto* friends = qobject_cast<ManageFriendsViewController*>(ModalPresentation::presentedViewController(root()));
    ASSERT_NE(friends, nullptr);
    AllFriendsManagerViewController* overview = friends->overview();
    // Waits for the first request of the overview before the first picture.
    ASSERT_TRUE(answered());
    EXPECT_SCREEN_CLEAN(check, window(), "friends-from-talk-screen");
    NavigationController* navigation = friends->mainNavigationController();
    const struct {
        int row;
        const char* name;
    } rows[] = {{AllFriendsManagerViewController::RowFriends, "friends-list"},
                {AllFriendsManagerViewController::RowBlocked, "friends-blocked"},
                {AllFriendsManagerViewController::RowIncoming, "friends-requests"},
                {AllFriendsManagerViewController::RowOutgoing, "friends-outgoing"},
                {AllFriendsManagerViewController::RowIgnoreList, "friends-ignores"}};
    // For each section: open it, wait for its data, take a picture, check that empty lists say so,
    // and pop back to the overview for the next section.
    for (const auto& row : rows) {
        overview->selectRow(row.row);
        answered();
        EXPECT_SCREEN_CLEAN(check, window(), row.name);
        expectEmptyListsSaySo(navigation->topViewController(), row.name);
        navigation->popViewController(false);
    }
    overview->addPressed();
    EXPECT_SCREEN_CLEAN(check, window(), "sheet-friends-add");
    // Button 0 of the add sheet opens the user search as a presented screen.
    overview->addSheet()->clickButtonAtIndex(0);
    auto* search = qobject_cast<FriendsLookupViewController*>(overview->presentedSearch());
    ASSERT_NE(search, nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "user-search");
    // The search field should have the keyboard focus as soon as the screen appears.
    EXPECT_EQ(search->window()->focusWidget(), search->searchBar()) << "user-search: the search field has no focus";
    search->searchBar()->setText(QStringLiteral("an"));
    // The search is started directly, as well as the field's text being set, so the results do not
    // depend on a key event.
    search->filterContentForSearchTextScope(QStringLiteral("an"), 0);
    // Waits for exactly two matches.
    ASSERT_TRUE(fixture->waitUntil([&] { return search->searchResultsTable()->count() == 2; }));
    EXPECT_SCREEN_CLEAN(check, window(), "user-search-matches");
    // Asking a match for friendship: the confirmation, then the platform refuses the request.
    search->selectRow(0);
    ASSERT_TRUE(waitForAlert());
    EXPECT_SCREEN_CLEAN(check, window(), "friends-request-confirm");
    TestPlatform::CScriptedAnswer refuse;
    refuse.service = "GandryClientFriendsService";
    // The next requestFriend call fails, so confirming leads to the failure alert.
    refuse.method = 1; // requestFriend
    refuse.action = TestPlatform::CScriptedAnswer::CAction::Fail;
    fixture->platform.scriptAnswer(refuse);
    // Button 1 of the confirmation sends the request that the platform then refuses.
    shownAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(waitForAlert());
    EXPECT_SCREEN_CLEAN(check, window(), "friends-request-failed");
    dismissAlert();
    // The search is dismissed only if it is still presented, so the done button below closes the
    // friends screen itself.
    if (overview->presentedSearch() != nullptr) {
        ModalPresentation::dismiss(overview->presentedSearch(), false);
    }
    press(friends, "doneButton");

    FlipsideViewController* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "settings-menu");
    openRow(settings, "myFriendsButton", "friends-from-settings");
    settings->donePressed();

    // Tell a friend from the talk screen's menu, and its Twitter road.
    FakeTwitter twitter;
    screen()->frequencyTouchGestureMade();
    ASSERT_NE(screen()->actionSheetsController()->shownSheet(), nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "sheet-more");
    pressSheetEntry(ACTION_SHEET_TELL_FRIEND);
    ActionSheet* tell = TellAFriend::get()->menuSheet();
    ASSERT_NE(tell, nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "sheet-tell-a-friend");
    // The second-to-last entry of the sheet. For example, with five buttons, index 3 is clicked.
    tell->clickButtonAtIndex(tell->numberOfButtons() - 2);
    auto* twitterSignIn = qobject_cast<TwitterSignInViewController*>(ModalPresentation::presentedViewController(root()));
    ASSERT_NE(twitterSignIn, nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "twitter-sign-in");
    press(twitterSignIn, "cancelButton");
    // With an account stored, the compose screen.
    twitter.addAccount("alice_tw", "tweets");
    Settings::sharedSettings().setTwitterUsername(QStringLiteral("alice_tw"));
    Settings::sharedSettings().setTwitterPassword(QStringLiteral("tweets"));
    TellAFriend::showTwitterWithBodyInViewController(QStringLiteral("Talk to me on Zelk, frequency 100."), root());
    QWidget* compose = nullptr;
    ASSERT_TRUE(fixture->waitUntil([&] {
        compose = ModalPresentation::presentedViewController(root());
        // The compose screen is recognised by its class name, through inherits.
        return compose != nullptr && compose->inherits("TwitterMessageViewController");
    }));
    EXPECT_SCREEN_CLEAN(check, window(), "twitter-compose");
}

// The message log from the message-waiting button and from the settings menu, with a recorded
// whisper collapsed and expanded.
TEST_F(AccountWalk, MessageLog) {
    QPushButton* mwi = screen()->messageWaitingButton();
    // The message-waiting button shows once the seeded messages are known; isVisibleTo checks it
    // within the talk screen.
    ASSERT_TRUE(fixture->waitUntil([&] { return mwi->isVisibleTo(screen()); }));
    mwi->click();
    auto* navigation = qobject_cast<NavigationController*>(ModalPresentation::presentedViewController(root()));
    ASSERT_NE(navigation, nullptr);
    auto* messages = qobject_cast<MyMessagesViewController*>(navigation->topViewController());
    ASSERT_NE(messages, nullptr);
    // All five seeded entries must be loaded before the picture, or the log could be pictured half
    // filled.
    ASSERT_TRUE(fixture->waitUntil([&] { return messages->myMessages().size() == 5; }));
    answered();
    EXPECT_SCREEN_CLEAN(check, window(), "message-log-from-talk-screen");
    // Each rowTapped call expands a row for the picture that follows.
    messages->rowTapped(1);
    EXPECT_SCREEN_CLEAN(check, window(), "message-log-recording-expanded");
    // The last row, a long text, expanded.
    messages->rowTapped(4);
    EXPECT_SCREEN_CLEAN(check, window(), "message-log-long-text-expanded");
    messages->donePressed();

    FlipsideViewController* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    // The same log opened through the settings; the cast checks that the row pushed a
    // MyMessagesViewController.
    auto* fromSettings = qobject_cast<MyMessagesViewController*>(openRow(settings, "myMessagesButton", "message-log-from-settings"));
    ASSERT_NE(fromSettings, nullptr);
}

// The settings menu's screens and the channel settings with their sub-screens.
TEST_F(AccountWalk, SettingsScreens) {
    // The channel topic request gets a success reply with a topic, so the topic screen has text to
    // show.
    web.answer("/zelk_app/Purchase/GetChannelTopic.php",
               {200, R"({"status":"success","result":{"topic":"Choir practice"}})"});
    FlipsideViewController* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    openRow(settings, "myAccountButton", "account-settings");
    press(settings->topViewController(), "changePasswordButton");
    EXPECT_SCREEN_CLEAN(check, window(), "change-password");
    // Pressing change with the fields left empty brings up the alert pictured next.
    press(settings->topViewController(), "changeButton");
    ASSERT_TRUE(waitForAlert());
    EXPECT_SCREEN_CLEAN(check, window(), "change-password-alert");
    dismissAlert();
    // Back to the account settings, so the e-mail button is on the screen at the top.
    settings->popViewController(false);
    press(settings->topViewController(), "changeEmailButton");
    EXPECT_SCREEN_CLEAN(check, window(), "change-e-mail");
    settings->popToRootViewController(false);
    auto* preferences = qobject_cast<MyPreferencesViewController*>(openRow(settings, "myPreferencesButton", "preferences"));
    ASSERT_NE(preferences, nullptr);
    // The preferences screen must show both a ticked and an unticked box.
    expectTicksStandOut(preferences, "preferences");
    preferences->talkButtonImagePressed();
    EXPECT_SCREEN_CLEAN(check, window(), "talk-button-image");
    settings->popToRootViewController(false);
    auto* support = qobject_cast<SupportViewController*>(openRow(settings, "supportButton", "support"));
    ASSERT_NE(support, nullptr);
    support->tipsPressed();
    auto* tips = qobject_cast<TipsViewController*>(settings->topViewController());
    ASSERT_NE(tips, nullptr);
    EXPECT_SCREEN_CLEAN(check, window(), "tips-from-support");
    // Through the tips to their end, which leaves them, as the user does.
    QPointer<TipsViewController> shownTips(tips);
    // At most tips().size() + 1 presses: enough to turn every page and then leave. The loop stops
    // early once the tips are gone or no longer on top.
    for (int page = 0; shownTips && settings->topViewController() == tips && page <= tips->tips().size(); ++page) {
        press(tips, "nextButton");
        TestSupport::finishAnimations(window());
        // Each press waits until the page has moved past the counter, or the tips are gone or no
        // longer on top. The wait's result is ignored; the assertion after the loop decides.
        fixture->waitUntil([&] { return !shownTips || settings->topViewController() != tips || tips->currentPage() > page; });
    }
    // Leaving the tips must go back to the support screen, with the navigation bar shown again.
    ASSERT_EQ(settings->topViewController(), support);
    EXPECT_FALSE(settings->isNavigationBarHidden());
    settings->popToRootViewController(false);
    // With no keys of Alice's, the keys list must say so in words.
    expectEmptyListsSaySo(openRow(settings, "myKeysButton", "my-keys"), "my-keys");
    settings->popViewController(false);

    auto* channel = qobject_cast<ChannelSettingsViewController*>(openRow(settings, "channelSettingsButton", "channel-settings"));
    ASSERT_NE(channel, nullptr);
    const struct {
        // Each entry holds a member-function pointer, so one loop can open every sub-screen and
        // name its picture.
        void (ChannelSettingsViewController::*open)();
        const char* name;
    } subScreens[] = {{&ChannelSettingsViewController::manageAdminsPressed, "channel-admins"},
                      {&ChannelSettingsViewController::manageFrequencyBansPressed, "channel-bans"},
                      {&ChannelSettingsViewController::manageKeysButtonPressed, "channel-keys"},
                      {&ChannelSettingsViewController::announcementButtonPressed, "channel-announcement"},
                      {&ChannelSettingsViewController::changeTopicPressed, "channel-topic"}};
    for (const auto& sub : subScreens) {
        (channel->*sub.open)();
        answered();
        EXPECT_SCREEN_CLEAN(check, window(), sub.name);
        // A sub-screen may raise an alert; dismissAlert does nothing when none is shown.
        dismissAlert();
        // Pops back to the channel settings screen itself, whatever the sub-screen pushed.
        settings->popToViewController(channel, false);
    }
    settings->donePressed();

    // The featured channels from the talk screen's menu.
    screen()->frequencyTouchGestureMade();
    pressSheetEntry(ACTION_SHEET_CHANNELS_LIST);
    // Lets the channel list's request finish before the last picture.
    answered();
    EXPECT_SCREEN_CLEAN(check, window(), "featured-channels");
}

} // namespace
