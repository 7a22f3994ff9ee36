// The channel settings and the screens it opens (admins, ban list, topic, keywords, keys, the
// key holders' announcement) and the keys held, with the real client against the loopback
// platform and the web API fake.

#include "Classes/Channel/ChannelAdminsViewController.h"
#include "Classes/Channel/ChannelChangeTopicViewController.h"
#include "Classes/Channel/ChannelKeywordsViewController.h"
#include "Classes/Channel/ChannelSettingsViewController.h"
#include "Classes/Channel/FrequencyBanListViewController.h"
#include "Classes/Channel/FrequencyKeyCell.h"
#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Channel/LockedChannelAnnouncementViewController.h"
#include "Classes/Channel/ManageChannelKeysViewController.h"
#include "Classes/Channel/MyFrequencyKeysViewController.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Classes/support/ScreenTestSupport.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/WebAPI.h"

#include "ChannelAdminAttributesRequest.pb.h"
#include "FrequencyUnbanParticipant.pb.h"
#include "RemoveChannelAdminsRequest.pb.h"
#include "SetChannelAdminAttributesRequest.pb.h"
#include "SetFrequencyExtendedAttributes.pb.h"
#include "SetFrequencyLockingStateRequest.pb.h"
#include "AddFrequencyKeyRequest.pb.h"
#include "LockedFrequencyRequest.pb.h"
#include "RevokeFrequencyKeyRequest.pb.h"
#include "SendLockedFrequencyAnnouncementRequest.pb.h"
#include "tests/Classes/Channel/ChannelScreensSupport.h"
#include "tests/support/CFakeWebApi.h"
#include "tests/support/CLogCapture.h"

#include <QtTest/QTest>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <functional>

namespace {

using namespace ChannelScreenTests;
using TestPlatform::CScriptedAnswer;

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

struct CountRecorder : ChannelAdminsViewControllerDelegate, FrequencyBanListViewControllerDelegate,
                       ChannelKeywordsViewControllerDelegate {
    void channelAdminsCountChanged(int count) override { admins.push_back(count); }
    void channelBansCountChanged(int count) override { bans.push_back(count); }
    void channelKeywordsChanged(const QString& text) override { keywords << text; }
    std::vector<int> admins;
    std::vector<int> bans;
    QStringList keywords;
};

// The alert on screen, wherever it lies; null when none shows.
AlertView* shownAlert() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* alert = qobject_cast<AlertView*>(widget); alert && alert->isVisible()) {
            return alert;
        }
    }
    return nullptr;
}

qreal alphaOf(QWidget* view) {
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

class ChannelSettingsTest : public CChannelScreenFixture {
protected:
    // Opens the settings and waits until the four loads are done.
    ChannelSettingsViewController* openLoaded() {
        const size_t loads = calls(banList, getBansMethod);
        auto* screen = open(new ChannelSettingsViewController(links));
        EXPECT_TRUE(settled(screen->requestController(), banList, getBansMethod, loads + 1));
        return screen;
    }
    // Save, and wait until the screen has left the navigation.
    bool save(ChannelSettingsViewController* screen) {
        QPointer<QWidget> watched(screen);
        QTest::mouseClick(screen->saveButtonItem(), Qt::LeftButton);
        return left(watched);
    }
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
    const Case cases[] = {{false, -1, 0, 0}, {true, 45, 2, 1}};
    for (const Case& c : cases) {
        fixture.platform.seedLock(frequency, c.locked);
        fixture.platform.seedFloorTime(frequency, c.floorTime, 30);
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
        EXPECT_DOUBLE_EQ(alphaOf(screen->floorTimeField()), c.floorTime == -1 ? 0.5 : 1.0);
        EXPECT_EQ(screen->defaultFloorTime(), 30);
        EXPECT_EQ(screen->manageAdminsButton()->text(), QStringLiteral("Admins (%1)").arg(c.admins));
        EXPECT_EQ(screen->manageAdminsButton()->isEnabled(), c.admins > 0);
        EXPECT_EQ(screen->manageBansButton()->text(), QStringLiteral("Ban list (%1)").arg(c.bans));
        EXPECT_EQ(screen->manageBansButton()->isEnabled(), c.bans > 0);
        EXPECT_FALSE(screen->saveButtonItem()->isEnabled());
        const auto asked = requests<ChannelAdminAttributesRequest>(attributes, getAttributesMethod);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().channel_frequency(), 300);
        ScreenNavigation::pop(screen);
        left(QPointer<QWidget>(screen));
    }
}

TEST_F(ChannelSettingsTest, ListenOnlyOffShowsTheDefaultAndSavesOnlyTheFloorTime) {
    fixture.platform.seedFloorTime(frequency, -1, 30);
    ChannelSettingsViewController* screen = openLoaded();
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
    const Case cases[] = {{"5", true}, {"999", true}, {"4", false},  {"1000", false},
                          {"05", false}, {" 30", false}, {"abc", false}, {"-7", false}};
    for (const Case& c : cases) {
        type(screen->floorTimeField(), c.text);
        AlertView* alert = screen->invalidFloorTimeAlert();
        EXPECT_EQ(alert == nullptr || !alert->isVisible(), c.accepted) << c.text.toStdString();
        EXPECT_EQ(screen->floorTimeField()->text(), c.text) << "the text stays";
        if (alert && alert->isVisible()) {
            EXPECT_EQ(alert->windowTitle().isEmpty() ? alert->text() : alert->windowTitle(),
                      StringTable::text(alertTable, "ALERT_INVALID_FLOOR_TIME_TITLE"));
            EXPECT_EQ(alert->buttonTitleAtIndex(0),
                      StringTable::text(alertTable, "ALERT_INVALID_FLOOR_TIME_BUTTON_DISMISS"));
            alert->clickButtonAtIndex(0);
        } else {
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
    screen->lockSwitch()->click();
    screen->lockSwitch()->click();
    EXPECT_FALSE(screen->setFrequencyLockingRequest().has_lock_status()) << "switched back: withdrawn";
    EXPECT_TRUE(screen->saveButtonItem()->isEnabled()) << "Save stays enabled";
    ASSERT_TRUE(save(screen));
    EXPECT_EQ(calls(locks, setLockMethod), 0u);
    EXPECT_EQ(calls(attributes, setAttributesMethod), 0u);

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

// A failed step closes the screen; the bridge's failure alert stays until it is answered.
TEST_F(ChannelSettingsTest, AFailedStepClosesTheScreen) {
    script(attributes, getAttributesMethod, CScriptedAnswer::CAction::Fail);
    QPointer<ChannelSettingsViewController> screen = open(new ChannelSettingsViewController(links));
    ASSERT_TRUE(left(screen));
    EXPECT_EQ(calls(admin, getAdminsMethod), 0u) << "the sequence stopped";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull()) << "the screen went";
    QPointer<AlertView> alert = shownAlert();
    ASSERT_NE(alert, nullptr) << "the failure is told";
    EXPECT_EQ(alert->informativeText(), StringTable::text("PendingRequestViewController", "ALERT_RPC_FAILURE_BODY"));
    alert->clickButtonAtIndex(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alert.isNull()) << "answered, it goes";
}

// A remote exception stops the load where it happened: the screen stays with what was loaded,
// and a save that meets one can be tried again. Cancelling the overlay closes the screen.
TEST_F(ChannelSettingsTest, ARemoteExceptionKeepsTheScreenAndCancelClosesIt) {
    fixture.platform.seedLock(frequency, true);
    script(admin, getAdminsMethod, CScriptedAnswer::CAction::RemoteException, 3);
    auto* screen = open(new ChannelSettingsViewController(links));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen->requestController()->failureAlert() != nullptr; }));
    EXPECT_EQ(screen->requestController()->failureAlert()->informativeText(),
              StringTable::text("PendingRequestViewController", "REMOTE_EXCEPTION_UNKNOWN"));
    screen->requestController()->failureAlert()->clickButtonAtIndex(0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayRemoved(screen->requestController()); }));
    EXPECT_TRUE(onTop(screen)) << "the screen stays";
    EXPECT_TRUE(screen->lockSwitch()->isChecked()) << "what was loaded stays";
    EXPECT_EQ(calls(banList, getBansMethod), 0u) << "the sequence stopped";

    screen->lockSwitch()->click();
    script(locks, setLockMethod, CScriptedAnswer::CAction::RemoteException, 3);
    QTest::mouseClick(screen->saveButtonItem(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen->requestController()->failureAlert() != nullptr; }));
    screen->requestController()->failureAlert()->clickButtonAtIndex(0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayRemoved(screen->requestController()); }));
    EXPECT_TRUE(onTop(screen));
    ASSERT_TRUE(save(screen)) << "Save again";
    const auto sent = requests<SetFrequencyLockingStateRequest>(locks, setLockMethod);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].lock_status(), FREQUENCY_UNLOCKED);

    script(attributes, getAttributesMethod, CScriptedAnswer::CAction::NeverAnswer);
    const size_t asked = calls(attributes, getAttributesMethod);
    QPointer<ChannelSettingsViewController> waiting = open(new ChannelSettingsViewController(links));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls(attributes, getAttributesMethod) > asked; }));
    EXPECT_TRUE(waiting->requestController()->view()->isVisible());
    waiting->requestController()->cancelPressed();
    EXPECT_TRUE(left(waiting));
}

class ChannelListsTest : public CChannelScreenFixture {};

// A removal that fails (a failure, a remote or a server exception) is told by the bridge; the
// screen keeps its list and its ticks, so that the removal can be tried again. Cancelling the
// load closes the screen.
TEST_F(ChannelListsTest, AFailedRemovalKeepsTheListAndTheTicksForAnotherTry) {
    for (const char* name : {"ann", "Bob", "cy"}) {
        fixture.platform.seedAdmin(frequency, name, 2);
    }
    CountRecorder recorder;
    QPointer<ChannelAdminsViewController> screen = open(new ChannelAdminsViewController(links));
    screen->setDelegate(&recorder);
    ASSERT_TRUE(settled(screen->requestController(), admin, getAdminsMethod, 1));
    screen->rowSelected(0);
    screen->rowSelected(2);
    const QStringList ticked = screen->checkedAdmins();
    ASSERT_EQ(ticked.size(), 2);
    const CScriptedAnswer::CAction failures[] = {CScriptedAnswer::CAction::Fail,
                                                 CScriptedAnswer::CAction::RemoteException,
                                                 CScriptedAnswer::CAction::ServerException};
    size_t tries = 0;
    for (const CScriptedAnswer::CAction failure : failures) {
        script(admin, removeAdminsMethod, failure, 3);
        QTest::mouseClick(screen->toolbar()->actionButton(), Qt::LeftButton);
        ++tries;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return screen->requestController()->failureAlert() != nullptr; }));
        screen->requestController()->failureAlert()->clickButtonAtIndex(0);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayRemoved(screen->requestController()); }));
        EXPECT_EQ(calls(admin, removeAdminsMethod), tries);
        EXPECT_TRUE(onTop(screen));
        EXPECT_EQ(screen->admins().size(), 3);
        EXPECT_EQ(screen->checkedAdmins(), ticked);
        EXPECT_TRUE(screen->toolbar()->isVisible());
        EXPECT_TRUE(recorder.admins.empty());
    }
    QTest::mouseClick(screen->toolbar()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.admins.empty(); }));
    EXPECT_EQ(recorder.admins, std::vector<int>{1});
    EXPECT_TRUE(left(screen));

    script(admin, getAdminsMethod, CScriptedAnswer::CAction::NeverAnswer);
    QPointer<ChannelAdminsViewController> waiting = open(new ChannelAdminsViewController(links));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls(admin, getAdminsMethod) >= 2; }));
    waiting->requestController()->cancelPressed();
    EXPECT_TRUE(left(waiting));
}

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
    screen->rowSelected(0);
    screen->rowSelected(2);
    EXPECT_TRUE(screen->toolbar()->isVisible());
    screen->rowSelected(2);
    EXPECT_TRUE(screen->toolbar()->isVisible()) << "one tick left";
    screen->rowSelected(0);
    EXPECT_FALSE(screen->toolbar()->isVisible()) << "the last tick went";
    screen->rowSelected(1);
    screen->rowSelected(3);
    const std::string firstTicked = screen->admins().at(1).toStdString();
    EXPECT_EQ(static_cast<TableCell*>(screen->cellAt(1))->accessoryImage(), "PublicCheckMark.png");
    EXPECT_EQ(static_cast<TableCell*>(screen->cellAt(0))->accessoryImage(), "");
    QTest::mouseClick(screen->toolbar()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.admins.empty(); }));
    EXPECT_EQ(recorder.admins, std::vector<int>{3});
    const auto sent = requests<RemoveChannelAdminsRequest>(admin, removeAdminsMethod);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].admins_size(), 2);
    EXPECT_EQ(sent[0].admins(0).username(), firstTicked);
    EXPECT_FALSE(sent[0].admins(0).has_gandry_id()) << "only the name";
    EXPECT_TRUE(left(screen));
}

TEST_F(ChannelListsTest, BansAreListedOldestFirstAndLiftingThreeMakesThreeCallsThenALoad) {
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
    EXPECT_EQ(recorder.bans, std::vector<int>{3});
    for (int row = 0; row < 3; ++row) {
        screen->rowSelected(row);
    }
    EXPECT_EQ(static_cast<TableCell*>(screen->cellAt(0))->accessoryImage(), "WhispersCheckMark.png");
    EXPECT_TRUE(static_cast<TableCell*>(screen->cellAt(0))->detailTextLabel()->text().startsWith("Banned "));
    screen->removeBans();
    ASSERT_TRUE(settled(screen->requestController(), banList, getBansMethod, 2));
    const auto lifted = requests<FrequencyUnbanParticipantRequest>(banList, unbanMethod);
    ASSERT_EQ(lifted.size(), 3u);
    EXPECT_EQ(lifted[0].username(), "ann");
    EXPECT_EQ(lifted[2].username(), "Bob");
    EXPECT_EQ(recorder.bans, (std::vector<int>{3, 0})) << "the empty list reports 0";
    EXPECT_TRUE(screen->allBans().isEmpty());
    EXPECT_FALSE(screen->toolbar()->isVisible());
}

TEST_F(ChannelListsTest, ALiftThatFailsStopsTheBatchWithoutALoad) {
    fixture.platform.seedBan(frequency, "ann", 1000);
    fixture.platform.seedBan(frequency, "Bob", 2000);
    auto* screen = open(new FrequencyBanListViewController(links));
    ASSERT_TRUE(settled(screen->requestController(), banList, getBansMethod, 1));
    screen->rowSelected(0);
    screen->rowSelected(1);
    script(banList, unbanMethod, CScriptedAnswer::CAction::RemoteException, 3);
    screen->removeBans();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen->requestController()->failureAlert() != nullptr; }));
    screen->requestController()->failureAlert()->clickButtonAtIndex(0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayRemoved(screen->requestController()); }));
    EXPECT_EQ(calls(banList, unbanMethod), 1u);
    EXPECT_EQ(calls(banList, getBansMethod), 1u) << "no reload";
    EXPECT_EQ(screen->selectedBans(), QStringList{"Bob"}) << "the rest stay ticked";
}

class ChannelTopicTest : public CChannelScreenFixture {
protected:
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
    void TearDown() override { WebAPI::networkAccessManager().clearConnectionCache(); }

    TestSupport::CFakeWebApi web;
};

TEST_F(ChannelTopicTest, AReplyWithoutTopicLeavesTheFieldEmptyAndAnEmptyTopicIsWrittenOnlyWhenConfirmed) {
    web.answer("/zelk_app/Purchase/GetChannelTopic.php", {200, R"({"status":"success","result":{}})"});
    web.answer("/zelk_app/Purchase/SetChannelTopic.php", {200, R"({"status":"success","result":true})"});
    const TestSupport::CLogCapture console(2);
    auto* screen = new ChannelChangeTopicViewController;
    screen->setFrequency(300);
    QPointer<ChannelChangeTopicViewController> watched(screen);
    open(screen);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen->topicField()->hasFocus(); }));
    EXPECT_EQ(screen->topicField()->text(), "");

    QTest::keyClick(screen->topicField(), Qt::Key_Return);
    ASSERT_NE(screen->blankTopicAlert(), nullptr);
    screen->blankTopicAlert()->clickButtonAtIndex(0);
    EXPECT_EQ(web.requestLines().size(), 1u) << "cancel writes nothing";
    QTest::keyClick(screen->topicField(), Qt::Key_Return);
    screen->blankTopicAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(left(watched));
    const std::vector<std::string> lines = web.requestLines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string parameters = "?authtype=ZELK&username=owner&password=p%20w%26&fbtoken=&udid=&frequency=300";
    EXPECT_EQ(lines[0], "GET /zelk_app/Purchase/GetChannelTopic.php" + parameters + " HTTP/1.1");
    EXPECT_EQ(lines[1], "GET /zelk_app/Purchase/SetChannelTopic.php" + parameters + "&topic= HTTP/1.1");
    // The scripts carry the password: the log names the scripts only.
    EXPECT_NE(console.text().find("Purchase/SetChannelTopic.php"), std::string::npos);
    EXPECT_EQ(console.text().find("p%20w"), std::string::npos);
    EXPECT_EQ(console.text().find("p w&"), std::string::npos);
}

TEST_F(ChannelTopicTest, AFailedReadIsShownAndDismissingItClosesTheScreen) {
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
    const Case cases[] = {{"", ""}, {"jazz radio", "jazz radio"}};
    for (const Case& c : cases) {
        auto* screen = open(new ChannelKeywordsViewController(links, c.given));
        EXPECT_FALSE(screen->saveButtonItem()->isEnabled());
        EXPECT_EQ(screen->windowTitle(), "Keywords @300");
        screen->keywordsTextView()->setFocus();
        QTest::mouseClick(screen->keywordsTextView()->viewport(), Qt::LeftButton);
        EXPECT_EQ(screen->keywordsTextView()->toPlainText(), c.shownAfterTap) << c.given.toStdString();
        // Editing again keeps what was typed.
        QTest::keyClicks(screen->keywordsTextView(), "x");
        screen->keywordsTextView()->clearFocus();
        screen->keywordsTextView()->setFocus();
        EXPECT_TRUE(screen->keywordsTextView()->toPlainText().endsWith("x"));
        ScreenNavigation::pop(screen);
    }
    CountRecorder recorder;
    auto* screen = open(new ChannelKeywordsViewController(links));
    screen->setDelegate(&recorder);
    screen->keywordsTextView()->setFocus();
    QTest::keyClicks(screen->keywordsTextView(), "talk");
    EXPECT_TRUE(screen->saveButtonItem()->isEnabled());
    screen->savePressed();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.keywords.isEmpty(); }));
    EXPECT_EQ(recorder.keywords, QStringList{"talk"});
    const auto sent = requests<SetFrequencyExtendedAttributesRequest>("ClientFrequencyExtendedAttributesService", 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frequency(), 300u);
    EXPECT_EQ(sent[0].extended_attributes().search_keywords(), "talk");
}

class ChannelKeysTest : public CChannelScreenFixture {
protected:
    static constexpr uint32_t ownerKeysMethod = 2;
    static constexpr uint32_t participantKeysMethod = 3;
    static constexpr uint32_t addKeyMethod = 4;
    static constexpr uint32_t revokeKeyMethod = 5;
    static constexpr uint32_t removeKeyMethod = 6;
    static constexpr uint32_t announceMethod = 7;
    static constexpr uint32_t returnKeyMethod = 8;

    void SetUp() override {
        CChannelScreenFixture::SetUp();
        links.keysModel = &keysModel;
    }
    ManageChannelKeysViewController* openKeys() {
        const size_t loads = calls(locks, ownerKeysMethod);
        auto* screen = open(new ManageChannelKeysViewController(links));
        EXPECT_TRUE(settled(screen->requestController(), locks, ownerKeysMethod, loads + 1));
        return screen;
    }
    static QStringList shownNames(const ManageChannelKeysViewController* screen) {
        QStringList names;
        for (const auto& key : screen->keys()) {
            names << key.name;
        }
        return names;
    }

    FrequencyLocksController keysModel;
};

TEST_F(ChannelKeysTest, TheSegmentsListKeysByStatusInNameOrderAndAReturnedKeyDeletesWithoutAsking) {
    fixture.platform.seedKey(frequency, "dee", 1, 1600000000, 1650000000);
    fixture.platform.seedKey(frequency, "ann", 1, 1600000000, 0);
    fixture.platform.seedKey(frequency, "cy", 2, 1600000000, 1600000100);
    fixture.platform.seedKey(frequency, "Bob", 1, 1600000000, 0);
    ManageChannelKeysViewController* screen = openKeys();
    EXPECT_EQ(shownNames(screen), (QStringList{"ann", "Bob", "dee"})) << "active keys, case aside";
    auto* never = static_cast<FrequencyKeyCell*>(screen->cellAt(0));
    EXPECT_EQ(never->dateLastUsedLabel()->text(), "Last used never") << "a key never used";
    EXPECT_EQ(never->iconName(), "IgnoreListWhisperIcon.png") << "not a friend";
    EXPECT_TRUE(static_cast<FrequencyKeyCell*>(screen->cellAt(2))->dateLastUsedLabel()->text().endsWith("2022"));
    EXPECT_EQ(keysModel.keys().size(), 4) << "the load refreshes the talk screen's keys";

    screen->setSelectedSegment(1);
    EXPECT_EQ(shownNames(screen), QStringList{"cy"});
    screen->rowSelected(0);
    EXPECT_EQ(static_cast<FrequencyKeyCell*>(screen->cellAt(0))->accessoryName(), "WhispersCheckMark.png");
    ASSERT_TRUE(screen->toolbar()->isVisible());
    EXPECT_EQ(screen->toolbar()->actionButton()->text(), "Delete");
    QTest::mouseClick(screen->toolbar()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(screen->revokeAlert(), nullptr) << "deleting asks nothing";
    ASSERT_TRUE(settled(screen->requestController(), locks, ownerKeysMethod, 2));
    const auto removed = requests<RevokeFrequencyKeyRequest>(locks, removeKeyMethod);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].participant_name(), "cy");
    EXPECT_EQ(removed[0].frequency(), 300u);
    EXPECT_EQ(calls(locks, revokeKeyMethod), 0u);
    EXPECT_TRUE(screen->keys().isEmpty());
    EXPECT_FALSE(screen->toolbar()->isVisible());
}

TEST_F(ChannelKeysTest, RevokingAsksFirstAndGivingThreeNamesMakesThreeCallsThenOneLoad) {
    fixture.platform.seedKey(frequency, "ann", 1, 1600000000, 0);
    ManageChannelKeysViewController* screen = openKeys();
    screen->rowSelected(0);
    EXPECT_EQ(screen->toolbar()->actionButton()->text(), "Revoke");
    screen->revokeKeys();
    ASSERT_NE(screen->revokeAlert(), nullptr);
    EXPECT_EQ(screen->revokeAlert()->informativeText(), "Revoke 1 keys?");
    screen->revokeAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(settled(screen->requestController(), locks, ownerKeysMethod, 2));
    EXPECT_EQ(calls(locks, revokeKeyMethod), 1u);

    screen->selectFriendsSelectionMade({"Bob", "cy", "dee"});
    ASSERT_NE(screen->addAlert(), nullptr);
    EXPECT_EQ(screen->addAlert()->informativeText(), "Give keys to 3 people?");
    screen->addAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(settled(screen->requestController(), locks, ownerKeysMethod, 3));
    const auto given = requests<AddFrequencyKeyRequest>(locks, addKeyMethod);
    ASSERT_EQ(given.size(), 3u);
    EXPECT_EQ(given[0].participant_name(), "Bob");
    EXPECT_EQ(given[2].participant_name(), "dee");
    EXPECT_EQ(calls(locks, ownerKeysMethod), 3u) << "one load after the batch";
    EXPECT_EQ(shownNames(screen), (QStringList{"Bob", "cy", "dee"}));
    EXPECT_TRUE(keysModel.hasKey("cy")) << "the talk screen's keys follow";
}

TEST_F(ChannelKeysTest, ADuplicateKeyShowsItsAlertAndStopsTheBatch) {
    fixture.platform.seedKey(frequency, "ann", 1, 1600000000, 0);
    ManageChannelKeysViewController* screen = openKeys();
    screen->friendsLookupDidSelectFriendUsername("ann");
    EXPECT_EQ(screen->addAlert()->informativeText(), "Give a key to ann?");
    screen->selectFriendsSelectionMade({"ann", "Bob"});
    screen->addAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen->duplicateKeyAlert() != nullptr; }));
    EXPECT_EQ(screen->duplicateKeyAlert()->informativeText(), "ann already holds a key to this channel.");
    EXPECT_EQ(screen->requestController()->failureAlert(), nullptr) << "the bridge shows nothing more";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayRemoved(screen->requestController()); }));
    EXPECT_EQ(calls(locks, addKeyMethod), 1u);
    EXPECT_EQ(calls(locks, ownerKeysMethod), 1u) << "no reload";
    EXPECT_EQ(screen->addedKeys(), QStringList{"Bob"});
}

TEST_F(ChannelKeysTest, KeysHeldAreListedByFrequencyAndReturningTwoMakesTwoCallsThenALoad) {
    fixture.platform.seedKey(12, "owner", 1, 1600000000, 0);
    fixture.platform.seedKey(7, "owner", 1, 1600000000, 0);
    auto* screen = open(new MyFrequencyKeysViewController(links));
    ASSERT_TRUE(settled(screen->requestController(), locks, participantKeysMethod, 1));
    ASSERT_EQ(screen->allKeys().size(), 2);
    EXPECT_EQ(static_cast<TableCell*>(screen->cellAt(0))->textLabel()->text(), "@007");
    EXPECT_EQ(static_cast<TableCell*>(screen->cellAt(1))->textLabel()->text(), "@012");
    screen->rowSelected(0);
    screen->rowSelected(1);
    EXPECT_EQ(screen->selectedKeys(), (QList<int>{7, 12}));
    screen->returnKeys();
    ASSERT_NE(screen->returnAlert(), nullptr);
    screen->returnAlert()->clickButtonAtIndex(1);
    ASSERT_TRUE(settled(screen->requestController(), locks, participantKeysMethod, 2));
    const auto returned = requests<LockedFrequencyRequest>(locks, returnKeyMethod);
    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(returned[0].frequency(), 7u);
    EXPECT_EQ(returned[1].frequency(), 12u);
    EXPECT_EQ(calls(locks, participantKeysMethod), 2u);
}

TEST_F(ChannelKeysTest, TheAnnouncementKeepsItsPrefixAndItsLengthAndSendsTheWholeText) {
    ManualTimerService clock;
    auto* screen = open(new LockedChannelAnnouncementViewController(links));
    QPlainTextEdit* text = screen->messageTextView();
    text->setFocus();
    EXPECT_EQ(text->toPlainText(), "@300: ");
    EXPECT_EQ(screen->counterLabel()->text(), "134");

    // The prefix cannot be deleted or overwritten.
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(3);
    text->setTextCursor(cursor);
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, 'x');
    EXPECT_EQ(text->toPlainText(), "@300: ");
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_EQ(text->toPlainText(), "@300: ");
    QTest::keyClicks(text, "hi");
    EXPECT_EQ(text->toPlainText(), "@300: hi");
    EXPECT_EQ(screen->counterLabel()->text(), "133") << "the count before the last keystroke";

    // Typing stops at 140; a paste past it is refused whole.
    text->setPlainText("@300: " + QString(124, 'a'));
    text->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(QString(11, 'b'));
    text->paste();
    EXPECT_EQ(text->toPlainText().size(), 130);
    QApplication::clipboard()->setText(QString(10, 'b'));
    text->paste();
    EXPECT_EQ(text->toPlainText().size(), 140);
    QTest::keyClick(text, 'c');
    EXPECT_EQ(text->toPlainText().size(), 140);
    EXPECT_EQ(screen->counterLabel()->text(), "0");

    // The counter fades two seconds after the last edit attempt.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(screen->counterLabel()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    clock.advance(1999);
    EXPECT_DOUBLE_EQ(fade->opacity(), 1.0);
    clock.advance(1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return qAbs(fade->opacity() - 0.3) < 0.001; }));

    const QString whole = text->toPlainText();
    QPointer<LockedChannelAnnouncementViewController> watched(screen);
    screen->sendPressed();
    ASSERT_TRUE(left(watched)) << "sent: the screen closes";
    const auto sent = requests<SendLockedFrequencyAnnouncementRequest>(locks, announceMethod);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frequency(), 300u);
    EXPECT_EQ(QString::fromStdString(sent[0].message()), whole) << "the prefix included";
}

// The prefix is kept whatever changes the text, not only typing: cutting, the context menu,
// dropping, an input method, undo.
TEST_F(ChannelKeysTest, NoRoadChangesTheAnnouncementsPrefix) {
    auto* screen = open(new LockedChannelAnnouncementViewController(links));
    QPlainTextEdit* text = screen->messageTextView();
    text->setFocus();
    const auto select = [text](int from, int to) {
        QTextCursor cursor = text->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
    };
    const auto contextAction = [text](const char* name) {
        std::unique_ptr<QMenu> menu(text->createStandardContextMenu());
        QAction* action = menu->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    };
    const auto drop = [text](int at, const QString& dropped) { TestSupport::dropText(text, at, dropped); };
    const auto commit = [text](int at, const QString& committed) {
        QTextCursor cursor = text->textCursor();
        cursor.setPosition(at);
        text->setTextCursor(cursor);
        TestSupport::commitText(text, committed);
    };
    struct Case {
        const char* road;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"Ctrl+X", [&] { select(0, 3); QTest::keyClick(text, Qt::Key_X, Qt::ControlModifier); }},
        {"Cut in the context menu", [&] { select(0, 3); contextAction("edit-cut"); }},
        {"Delete in the context menu", [&] { select(2, 8); contextAction("edit-delete"); }},
        {"the Delete key", [&] { select(3, 3); QTest::keyClick(text, Qt::Key_Delete); }},
        {"a drop", [&] { drop(0, "x"); }},
        {"an input method", [&] { commit(2, "x"); }},
        {"Undo after a refused cut", [&] {
             select(0, 8);
             QTest::keyClick(text, Qt::Key_X, Qt::ControlModifier);
             QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
             QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
         }},
    };
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, "hi");
    ASSERT_EQ(text->toPlainText(), "@300: hi");
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(text->toPlainText(), "@300: hi") << c.road;
    }
    // Edits after the prefix still go through, and undo as ever.
    text->moveCursor(QTextCursor::End);
    commit(8, "!");
    EXPECT_EQ(text->toPlainText(), "@300: hi!");
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), "@300: hi");
    drop(8, "?");
    EXPECT_EQ(text->toPlainText(), "@300: hi?");
}

} // namespace
