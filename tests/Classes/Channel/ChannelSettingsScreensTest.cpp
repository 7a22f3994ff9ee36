// The channel settings and the screens it opens (admins, ban list, topic, keywords), with the
// real client against the loopback platform and the web API fake.

#include "Classes/Channel/ChannelAdminsViewController.h"
#include "Classes/Channel/ChannelChangeTopicViewController.h"
#include "Classes/Channel/ChannelKeywordsViewController.h"
#include "Classes/Channel/ChannelSettingsViewController.h"
#include "Classes/Channel/FrequencyBanListViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/WebAPI.h"

#include "ChannelAdminAttributesRequest.pb.h"
#include "FrequencyUnbanParticipant.pb.h"
#include "RemoveChannelAdminsRequest.pb.h"
#include "SetChannelAdminAttributesRequest.pb.h"
#include "SetFrequencyExtendedAttributes.pb.h"
#include "SetFrequencyLockingStateRequest.pb.h"
#include "tests/Classes/Channel/ChannelScreensSupport.h"
#include "tests/support/CFakeWebApi.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace {

using namespace ChannelScreenTests;
using TestPlatform::CScriptedAnswer;

// Service names and method numbers that calls(), requests() and script() take as their key into
// the loopback platform's record of calls, so each check counts or reads only the calls made to
// one method of one service.
const std::string locks = "GandryClientFrequencyLocksService";
const std::string attributes = "ChannelAdminAttributesService";
const std::string admin = "ClientGandryAdminService";
const std::string banList = "GandryClientFrequencyBanListService";
constexpr uint32_t setLockMethod = 1;
constexpr uint32_t getAttributesMethod = 0;
constexpr uint32_t setAttributesMethod = 1;
constexpr uint32_t getAdminsMethod = 4;
constexpr uint32_t removeAdminsMethod = 5;
constexpr uint32_t unbanMethod = 1;
constexpr uint32_t getBansMethod = 2;

// Implements all three delegates and appends every callback in the order it arrives, so a test can
// compare the whole history (for example bans {3, 0}: one report after the load, one after the
// reload) rather than only the last value.
struct CountRecorder : ChannelAdminsViewControllerDelegate, FrequencyBanListViewControllerDelegate,
                       ChannelKeywordsViewControllerDelegate {
    void channelAdminsCountChanged(int count) override { admins.push_back(count); }
    void channelBansCountChanged(int count) override { bans.push_back(count); }
    void channelKeywordsChanged(const QString& text) override { keywords << text; }
    std::vector<int> admins;
    std::vector<int> bans;
    QStringList keywords;
};

// A widget with no opacity effect reads as 1.0, so "not dimmed" compares equal whether the screen
// removed the effect or never set one.
qreal alphaOf(QWidget* view) {
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

class ChannelSettingsTest : public CChannelScreenFixture {
protected:
    // Opens the settings and waits until the four loads are done.
    ChannelSettingsViewController* openLoaded() {
        // The count is taken before opening, so the wait targets one more ban list read than
        // before; this lets a test open the screen several times (the loop below, or three times
        // in the lock test) without an earlier screen's read satisfying the wait.
        const size_t loads = calls(banList, getBansMethod);
        auto* screen = open(new ChannelSettingsViewController(links));
        EXPECT_TRUE(settled(screen->requestController(), banList, getBansMethod, loads + 1));
        return screen;
    }
    // Save, and wait until the screen has left the navigation.
    bool save(ChannelSettingsViewController* screen) {
        // Guarded pointer: it turns null when the screen is deleted, which is what left() waits on
        // after Save.
        QPointer<QWidget> watched(screen);
        QTest::mouseClick(screen->saveButtonItem(), Qt::LeftButton);
        return left(watched);
    }
    // Setting the text alone does not trigger the check; the Return key is what makes the screen
    // validate and record the value.
    static void type(QLineEdit* field, const QString& text) {
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

TEST_F(ChannelSettingsTest, TheLoadShowsTheLockTheFloorTimeAndTheCounts) {
    struct Case {
        bool locked;
        int floorTime;
        int admins;
        int bans;
    };
    // The first case is an unlocked, listen-only channel (floor time -1) with no admins or bans;
    // the second is locked with floor time 45, two admins and one ban. The 30 passed with each
    // floor time is what defaultFloorTime() must report.
    const Case cases[] = {{false, -1, 0, 0}, {true, 45, 2, 1}};
    for (const Case& c : cases) {
        fixture.platform.seedLock(frequency, c.locked);
        fixture.platform.seedFloorTime(frequency, c.floorTime, 30);
        // Seeds add to what earlier iterations left; the first case seeds no admins or bans, so
        // the second case sees exactly its own counts.
        for (int index = 0; index < c.admins; ++index) {
            fixture.platform.seedAdmin(frequency, index == 0 ? "ann" : "Bob", 2);
        }
        for (int index = 0; index < c.bans; ++index) {
            fixture.platform.seedBan(frequency, "cy", 1000);
        }
        ChannelSettingsViewController* screen = openLoaded();
        SCOPED_TRACE(c.locked);
        EXPECT_EQ(screen->windowTitle(), "@300");
        EXPECT_EQ(screen->lockSwitch()->isChecked(), c.locked) << "locked is lock state 2";
        EXPECT_EQ(screen->listenOnlySwitch()->isChecked(), c.floorTime == -1);
        EXPECT_EQ(screen->floorTimeField()->text(), c.floorTime == -1 ? "" : QString::number(c.floorTime));
        EXPECT_EQ(screen->floorTimeField()->isEnabled(), c.floorTime != -1);
        // The listen-only case dims the disabled field to 0.5; otherwise it must be fully opaque.
        EXPECT_DOUBLE_EQ(alphaOf(screen->floorTimeField()), c.floorTime == -1 ? 0.5 : 1.0);
        EXPECT_EQ(screen->defaultFloorTime(), 30);
        EXPECT_EQ(screen->manageAdminsButton()->text(), QStringLiteral("Admins (%1)").arg(c.admins));
        EXPECT_EQ(screen->manageAdminsButton()->isEnabled(), c.admins > 0);
        EXPECT_EQ(screen->manageBansButton()->text(), QStringLiteral("Ban list (%1)").arg(c.bans));
        EXPECT_EQ(screen->manageBansButton()->isEnabled(), c.bans > 0);
        EXPECT_FALSE(screen->saveButtonItem()->isEnabled());
        // back() is used because requests accumulate across loop iterations, and the latest read
        // must belong to the screen just opened.
        const auto asked = requests<ChannelAdminAttributesRequest>(attributes, getAttributesMethod);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().channel_frequency(), 300);
        // The screen is popped and awaited so the next case opens on a navigation that no longer
        // holds it.
        ScreenNavigation::pop(screen);
        left(QPointer<QWidget>(screen));
    }
}

TEST_F(ChannelSettingsTest, ListenOnlyOffShowsTheDefaultAndSavesOnlyTheFloorTime) {
    fixture.platform.seedFloorTime(frequency, -1, 30);
    ChannelSettingsViewController* screen = openLoaded();
    // Turning listen-only off must fill the empty field with the default (30), enable and undim
    // it, and enable Save.
    screen->listenOnlySwitch()->click();
    EXPECT_EQ(screen->floorTimeField()->text(), "30");
    EXPECT_TRUE(screen->floorTimeField()->isEnabled());
    EXPECT_DOUBLE_EQ(alphaOf(screen->floorTimeField()), 1.0);
    EXPECT_TRUE(screen->saveButtonItem()->isEnabled());
    ASSERT_TRUE(save(screen));
    EXPECT_EQ(calls(locks, setLockMethod), 0u) << "no lock change: the lock is not sent";
    const auto sent = requests<SetChannelAdminAttributesRequest>(attributes, setAttributesMethod);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel_frequency(), 300);
    EXPECT_EQ(sent[0].attributes().floor_time(), 30);
    EXPECT_FALSE(sent[0].attributes().has_anonymous_floor_time()) << "the switch sets only the floor time";
}

TEST_F(ChannelSettingsTest, FloorTimeTextsAreCheckedOnReturn) {
    ChannelSettingsViewController* screen = openLoaded();
    const QString alertTable = QStringLiteral("ChannelSettingsMoreViewController");
    struct Case {
        QString text;
        bool accepted;
    };
    // The two accepted texts sit at the edges of the allowed range (5 and 999); each rejected text
    // tests one rule: just outside the range, a leading zero, a leading space, letters, a minus
    // sign. The last accepted value, 999, is what Save must send, because a rejected entry does
    // not replace the pending value.
    const Case cases[] = {{"5", true}, {"999", true}, {"4", false},  {"1000", false},
                          {"05", false}, {" 30", false}, {"abc", false}, {"-7", false}};
    for (const Case& c : cases) {
        type(screen->floorTimeField(), c.text);
        AlertView* alert = screen->invalidFloorTimeAlert();
        // No alert, or an alert that is hidden, means the text was accepted.
        EXPECT_EQ(alert == nullptr || !alert->isVisible(), c.accepted) << c.text.toStdString();
        EXPECT_EQ(screen->floorTimeField()->text(), c.text) << "the text stays";
        if (alert && alert->isVisible()) {
            // The title is compared against whichever of windowTitle or text the alert filled in,
            // so the check holds for either way of showing it.
            EXPECT_EQ(alert->windowTitle().isEmpty() ? alert->text() : alert->windowTitle(),
                      StringTable::text(alertTable, "ALERT_INVALID_FLOOR_TIME_TITLE"));
            EXPECT_EQ(alert->buttonTitleAtIndex(0),
                      StringTable::text(alertTable, "ALERT_INVALID_FLOOR_TIME_BUTTON_DISMISS"));
            // Dismissing the alert leaves the next case starting with no visible alert.
            alert->clickButtonAtIndex(0);
        } else {
            // An accepted typed value is recorded in the pending request for both the floor time
            // and the anonymous floor time, unlike the listen-only switch, which sets only the
            // floor time.
            const ChannelAdminAttributes& pending = screen->setFrequencyAttributesRequest().attributes();
            EXPECT_EQ(pending.floor_time(), c.text.toInt());
            EXPECT_EQ(pending.anonymous_floor_time(), c.text.toInt()) << "typed: both floor times";
        }
    }
    EXPECT_TRUE(screen->saveButtonItem()->isEnabled());
    ASSERT_TRUE(save(screen));
    const auto sent = requests<SetChannelAdminAttributesRequest>(attributes, setAttributesMethod);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].attributes().floor_time(), 999);
    EXPECT_EQ(sent[0].attributes().anonymous_floor_time(), 999);
    EXPECT_EQ(calls(locks, setLockMethod), 0u);
}

TEST_F(ChannelSettingsTest, ALockChangeIsSentAloneAndOneUndoneSendsNothing) {
    ChannelSettingsViewController* screen = openLoaded();
    // Two clicks return the switch to its loaded state; the pending lock status must be cleared
    // rather than sent with the old value.
    screen->lockSwitch()->click();
    screen->lockSwitch()->click();
    EXPECT_FALSE(screen->setFrequencyLockingRequest().has_lock_status()) << "switched back: withdrawn";
    EXPECT_TRUE(screen->saveButtonItem()->isEnabled()) << "Save stays enabled";
    ASSERT_TRUE(save(screen));
    // Save with everything withdrawn closes the screen and sends neither request.
    EXPECT_EQ(calls(locks, setLockMethod), 0u);
    EXPECT_EQ(calls(attributes, setAttributesMethod), 0u);

    // The previous Save closed the screen, so a fresh one is opened; openLoaded waits for its own
    // read.
    screen = openLoaded();
    screen->lockSwitch()->click();
    ASSERT_TRUE(save(screen));
    const auto sent = requests<SetFrequencyLockingStateRequest>(locks, setLockMethod);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frequency(), 300u);
    EXPECT_EQ(sent[0].lock_status(), FREQUENCY_LOCKED);
    EXPECT_EQ(calls(attributes, setAttributesMethod), 0u) << "no floor-time change";

    // A typed floor time withdrawn by listen-only, which then records -1 afresh only when the
    // pending value was withdrawn first.
    screen = openLoaded();
    type(screen->floorTimeField(), "20");
    screen->listenOnlySwitch()->click();
    EXPECT_FALSE(screen->setFrequencyAttributesRequest().attributes().has_floor_time());
}

TEST_F(ChannelSettingsTest, AFailedStepClosesTheScreen) {
    // Failing the attributes read must close the screen and stop the load sequence before the
    // admins read.
    script(attributes, getAttributesMethod, CScriptedAnswer::CAction::Fail);
    QPointer<ChannelSettingsViewController> screen = open(new ChannelSettingsViewController(links));
    ASSERT_TRUE(left(screen));
    EXPECT_EQ(calls(admin, getAdminsMethod), 0u) << "the sequence stopped";
    // The screen may already be deleted once it has left, so the alert is looked up only through a
    // live pointer and dismissed if one is still there.
    if (auto* alert = screen ? screen->requestController()->failureAlert() : nullptr) {
        alert->clickButtonAtIndex(0);
    }
}

class ChannelListsTest : public CChannelScreenFixture {};

TEST_F(ChannelListsTest, RemovingTwoOfFiveAdminsReportsThreeAndTheToolbarFollowsTheTicks) {
    for (const char* name : {"ann", "Bob", "cy", "dee", "eve"}) {
        fixture.platform.seedAdmin(frequency, name, 2);
    }
    CountRecorder recorder;
    QPointer<ChannelAdminsViewController> screen = open(new ChannelAdminsViewController(links));
    screen->setDelegate(&recorder);
    ASSERT_TRUE(settled(screen->requestController(), admin, getAdminsMethod, 1));
    ASSERT_EQ(screen->admins().size(), 5);
    EXPECT_EQ(screen->tableView()->count(), 5);
    EXPECT_FALSE(screen->toolbar()->isVisible());
    // Ticks toggle per row and the toolbar shows while at least one row is ticked: tick 0 and 2
    // (shown), untick 2 (one left, still shown), untick 0 (none, hidden).
    screen->rowSelected(0);
    screen->rowSelected(2);
    EXPECT_TRUE(screen->toolbar()->isVisible());
    screen->rowSelected(2);
    EXPECT_TRUE(screen->toolbar()->isVisible()) << "one tick left";
    screen->rowSelected(0);
    EXPECT_FALSE(screen->toolbar()->isVisible()) << "the last tick went";
    screen->rowSelected(1);
    screen->rowSelected(3);
    // The name at row 1 is read before removal, because the list changes afterwards; it must be
    // the first name in the request.
    const std::string firstTicked = screen->admins().at(1).toStdString();
    // A ticked row shows the check mark image; an unticked row shows no accessory image.
    EXPECT_EQ(static_cast<TableCell*>(screen->cellAt(1))->accessoryImage(), "PublicCheckMark.png");
    EXPECT_EQ(static_cast<TableCell*>(screen->cellAt(0))->accessoryImage(), "");
    QTest::mouseClick(screen->toolbar()->actionButton(), Qt::LeftButton);
    // The delegate report arrives asynchronously; 5 admins minus 2 removed gives the single report
    // 3.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.admins.empty(); }));
    EXPECT_EQ(recorder.admins, std::vector<int>{3});
    const auto sent = requests<RemoveChannelAdminsRequest>(admin, removeAdminsMethod);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].admins_size(), 2);
    EXPECT_EQ(sent[0].admins(0).username(), firstTicked);
    EXPECT_FALSE(sent[0].admins(0).has_gandry_id()) << "only the name";
    // After a successful removal the admins screen closes itself.
    EXPECT_TRUE(left(screen));
}

TEST_F(ChannelListsTest, BansAreListedOldestFirstAndLiftingThreeMakesThreeCallsThenALoad) {
    // Bans are seeded out of time order; the expected list ann (1000000000), cy (1200000000), Bob
    // (1300000000) follows the timestamps in ascending order.
    fixture.platform.seedBan(frequency, "ann", 1000000000);
    fixture.platform.seedBan(frequency, "Bob", 1300000000);
    fixture.platform.seedBan(frequency, "cy", 1200000000);
    CountRecorder recorder;
    auto* screen = open(new FrequencyBanListViewController(links));
    screen->setDelegate(&recorder);
    ASSERT_TRUE(settled(screen->requestController(), banList, getBansMethod, 1));
    QStringList names;
    for (const auto& ban : screen->allBans()) {
        names << ban.username;
    }
    EXPECT_EQ(names, (QStringList{"ann", "cy", "Bob"})) << "the server sends them by name";
    // One report of 3 after the first load.
    EXPECT_EQ(recorder.bans, std::vector<int>{3});
    for (int row = 0; row < 3; ++row) {
        screen->rowSelected(row);
    }
    // The ban list uses a different check mark image than the admins screen, and each row's detail
    // text starts with "Banned ".
    EXPECT_EQ(static_cast<TableCell*>(screen->cellAt(0))->accessoryImage(), "WhispersCheckMark.png");
    EXPECT_TRUE(static_cast<TableCell*>(screen->cellAt(0))->detailTextLabel()->text().startsWith("Banned "));
    // Each ticked ban is lifted with its own call, then the list is read again; waiting for the
    // second read means all three lifts have been answered.
    screen->removeBans();
    ASSERT_TRUE(settled(screen->requestController(), banList, getBansMethod, 2));
    const auto lifted = requests<FrequencyUnbanParticipantRequest>(banList, unbanMethod);
    ASSERT_EQ(lifted.size(), 3u);
    // Lifts go out in displayed order, so ann is first and Bob is last.
    EXPECT_EQ(lifted[0].username(), "ann");
    EXPECT_EQ(lifted[2].username(), "Bob");
    EXPECT_EQ(recorder.bans, (std::vector<int>{3, 0})) << "the empty list reports 0";
    EXPECT_TRUE(screen->allBans().isEmpty());
    // After the reload the list is empty, so no row is ticked and the toolbar hides.
    EXPECT_FALSE(screen->toolbar()->isVisible());
}

TEST_F(ChannelListsTest, ALiftThatFailsStopsTheBatchWithoutALoad) {
    fixture.platform.seedBan(frequency, "ann", 1000);
    fixture.platform.seedBan(frequency, "Bob", 2000);
    auto* screen = open(new FrequencyBanListViewController(links));
    ASSERT_TRUE(settled(screen->requestController(), banList, getBansMethod, 1));
    screen->rowSelected(0);
    screen->rowSelected(1);
    // Lifting is scripted to fail, so the first lift in the batch of two gets a remote exception.
    script(banList, unbanMethod, CScriptedAnswer::CAction::RemoteException, 3);
    screen->removeBans();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen->requestController()->failureAlert() != nullptr; }));
    screen->requestController()->failureAlert()->clickButtonAtIndex(0);
    // The failure alert has to be dismissed before the request overlay goes; only then are the
    // counts checked, once the batch has ended.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayRemoved(screen->requestController()); }));
    // Only one lift was made and no reload followed: a failure stops the remaining lifts and skips
    // the list read.
    EXPECT_EQ(calls(banList, unbanMethod), 1u);
    EXPECT_EQ(calls(banList, getBansMethod), 1u) << "no reload";
    EXPECT_EQ(screen->selectedBans(), QStringList{"Bob"}) << "the rest stay ticked";
}

class ChannelTopicTest : public CChannelScreenFixture {
protected:
    // Points the web API at this test's fake server and signs in with fixed credentials; the
    // password's space and ampersand show up percent-encoded in the expected query (p%20w%26), and
    // the empty token gives fbtoken= with no value.
    void SetUp() override {
        CChannelScreenFixture::SetUp();
        Settings& settings = Settings::sharedSettings();
        settings.setWebAPIBase(QString::fromStdString(web.baseUrl()));
        settings.setWebAPICAFile(QString::fromStdString(web.caFile()));
        settings.setSigninType(Settings::SignInTypeZelk);
        settings.setUsername("owner");
        settings.setPassword("p w&");
        settings.setFacebookAccessToken(QString());
    }
    // Drops connections kept alive to this test's fake server, so they are not reused after the
    // server is gone.
    void TearDown() override { WebAPI::networkAccessManager().clearConnectionCache(); }

    TestSupport::CFakeWebApi web;
};

TEST_F(ChannelTopicTest, AReplyWithoutTopicLeavesTheFieldEmptyAndAnEmptyTopicIsWrittenOnlyWhenConfirmed) {
    // A success reply whose result has no topic must leave the field empty without an error.
    web.answer("/zelk_app/Purchase/GetChannelTopic.php", {200, R"({"status":"success","result":{}})"});
    web.answer("/zelk_app/Purchase/SetChannelTopic.php", {200, R"({"status":"success","result":true})"});
    auto* screen = new ChannelChangeTopicViewController;
    screen->setFrequency(300);
    QPointer<ChannelChangeTopicViewController> watched(screen);
    open(screen);
    // The field receives focus once the read has finished, so focus is the signal that loading is
    // done.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen->topicField()->hasFocus(); }));
    EXPECT_EQ(screen->topicField()->text(), "");

    // Return with an empty field asks for confirmation instead of writing: button 0 cancels,
    // leaving only the read on the server, and button 1 confirms, writing an empty topic and
    // closing the screen.
    QTest::keyClick(screen->topicField(), Qt::Key_Return);
    ASSERT_NE(screen->blankTopicAlert(), nullptr);
    screen->blankTopicAlert()->clickButtonAtIndex(0);
    EXPECT_EQ(web.requestLines().size(), 1u) << "cancel writes nothing";
    QTest::keyClick(screen->topicField(), Qt::Key_Return);
    screen->blankTopicAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(left(watched));
    const std::vector<std::string> lines = web.requestLines();
    ASSERT_EQ(lines.size(), 2u);
    // Both requests share the same sign-in parameters in this order; the write only appends the
    // topic, empty here.
    const std::string parameters = "?authtype=ZELK&username=owner&password=p%20w%26&fbtoken=&udid=&frequency=300";
    EXPECT_EQ(lines[0], "GET /zelk_app/Purchase/GetChannelTopic.php" + parameters + " HTTP/1.1");
    EXPECT_EQ(lines[1], "GET /zelk_app/Purchase/SetChannelTopic.php" + parameters + "&topic= HTTP/1.1");
}

TEST_F(ChannelTopicTest, AFailedReadIsShownAndDismissingItClosesTheScreen) {
    // A failure status in the reply is shown as an alert rather than filling the field.
    web.answer("/zelk_app/Purchase/GetChannelTopic.php", {200, R"({"status":"failure","error":"X"})"});
    auto* screen = new ChannelChangeTopicViewController;
    QPointer<ChannelChangeTopicViewController> watched(screen);
    open(screen);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen->failureAlert() != nullptr; }));
    screen->failureAlert()->clickButtonAtIndex(0);
    EXPECT_TRUE(left(watched));
}

TEST_F(ChannelListsTest, TheKeywordsHintClearsOnTheFirstTapOnlyWithoutKeywordsAndSaveSendsTheText) {
    struct Case {
        QString given;
        QString shownAfterTap;
    };
    // Without keywords the hint text clears on the first tap, leaving the field empty; with
    // keywords the tap leaves them in place.
    const Case cases[] = {{"", ""}, {"jazz radio", "jazz radio"}};
    for (const Case& c : cases) {
        auto* screen = open(new ChannelKeywordsViewController(links, c.given));
        EXPECT_FALSE(screen->saveButtonItem()->isEnabled());
        // The title includes the channel frequency from the shared links.
        EXPECT_EQ(screen->windowTitle(), "Keywords @300");
        screen->keywordsTextView()->setFocus();
        QTest::mouseClick(screen->keywordsTextView()->viewport(), Qt::LeftButton);
        EXPECT_EQ(screen->keywordsTextView()->toPlainText(), c.shownAfterTap) << c.given.toStdString();
        // Editing again keeps what was typed.
        QTest::keyClicks(screen->keywordsTextView(), "x");
        // Losing and regaining focus must not clear the hint a second time or wipe the typed "x".
        screen->keywordsTextView()->clearFocus();
        screen->keywordsTextView()->setFocus();
        EXPECT_TRUE(screen->keywordsTextView()->toPlainText().endsWith("x"));
        // The screen is popped without waiting; the next case opens a new one.
        ScreenNavigation::pop(screen);
    }
    CountRecorder recorder;
    // A screen opened without keywords starts with Save disabled; typing enables it.
    auto* screen = open(new ChannelKeywordsViewController(links));
    screen->setDelegate(&recorder);
    screen->keywordsTextView()->setFocus();
    QTest::keyClicks(screen->keywordsTextView(), "talk");
    EXPECT_TRUE(screen->saveButtonItem()->isEnabled());
    // Save sends the typed text as the search keywords in one request for frequency 300 and
    // reports the same text to the delegate.
    screen->savePressed();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.keywords.isEmpty(); }));
    EXPECT_EQ(recorder.keywords, QStringList{"talk"});
    const auto sent = requests<SetFrequencyExtendedAttributesRequest>("ClientFrequencyExtendedAttributesService", 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frequency(), 300u);
    EXPECT_EQ(sent[0].extended_attributes().search_keywords(), "talk");
}

} // namespace
