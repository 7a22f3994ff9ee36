// The message log against the loopback platform's message log: pages, the more row, expanding
// rows, recorded whispers handed to the playback coordinator, and deleting.

#include "Classes/Channel/AudioRecordingMessageCell.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Channel/MyMessagesViewController.h"
#include "Classes/Services/NSString_VariableFormatArguments.h"
#include "Classes/Services/SafeFormat.h"

#include "GetParticipantMessageLog.pb.h"
#include "ParticipantMessageLogDelete.pb.h"
#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Channel/ManageChannelKeysViewController.h"
#include "tests/Classes/Channel/ChannelScreensSupport.h"
#include "tests/Classes/support/TalkScreenFixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

#include <limits>

namespace {

using namespace ChannelScreenTests;

const std::string messageLog = "GandryClientMessageLogService";
constexpr uint32_t getMessagesMethod = 1;
constexpr uint32_t deleteMethod = 3;
constexpr int shoutout = 2;
constexpr int offlineWhisper = 16;

// A coordinator that records what the cells ask of it instead of asking the server.
class RecordingCoordinator : public ModalAudioController {
public:
    bool startPlaybackForRecordingIdStartAtMillis(std::uint32_t id, int millis) override {
        starts.emplace_back(id, millis);
        return true;
    }
    bool stopPlayback() override {
        ++stops;
        return true;
    }
    std::vector<std::pair<std::uint32_t, int>> starts;
    int stops = 0;
};

std::string body(const std::string& name) { return R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":[")" + name + "\"]}"; }

class MyMessagesTest : public CChannelScreenFixture {
protected:
    void SetUp() override {
        CChannelScreenFixture::SetUp();
        talkScreen.modalAudio = &coordinator;
    }
    void seed(int count, int type = shoutout, const std::string& arguments = std::string()) {
        for (int index = 0; index < count; ++index) {
            fixture.platform.addMessageLogEntry("owner", type, body("u" + std::to_string(index)), arguments);
        }
    }
    MyMessagesViewController* openLog() {
        const size_t pages = calls(messageLog, getMessagesMethod);
        auto* screen = open(new MyMessagesViewController(talkScreen.handle()));
        EXPECT_TRUE(settled(screen->requestController(), messageLog, getMessagesMethod, pages + 1));
        return screen;
    }

    RecordingCoordinator coordinator;
};

TEST_F(MyMessagesTest, AFullPageShowsTheMoreRowAndEveryFirstPageHidesTheMessageWaitingButton) {
    struct Case {
        int entries;
        int rows;
    };
    const Case cases[] = {{0, 0}, {7, 7}, {13, 21}};
    int seeded = 0;
    for (const Case& c : cases) {
        seed(c.entries);
        seeded += c.entries;
        const int before = talkScreen.mwiResets;
        MyMessagesViewController* screen = openLog();
        EXPECT_EQ(screen->numberOfRows(), c.rows) << seeded << " entries";
        EXPECT_EQ(screen->tableView()->count(), c.rows);
        EXPECT_EQ(screen->allMessages(), seeded < 20);
        EXPECT_EQ(talkScreen.mwiResets, before + 1) << "even an empty first page";
        if (c.rows == 21) {
            EXPECT_EQ(static_cast<TableCell*>(screen->cellAt(20))->textLabel()->text(), "More messages...");
        }
        ScreenNavigation::pop(screen);
    }
}

TEST_F(MyMessagesTest, TheSecondPageStartsAtTwentyEvenAfterADeletion) {
    seed(25);
    MyMessagesViewController* screen = openLog();
    const std::uint32_t firstId = screen->myMessages().at(0).i;
    screen->commitDelete(0);
    ASSERT_TRUE(settled(screen->requestController(), messageLog, deleteMethod, 1));
    EXPECT_EQ(requests<ParticipantMessageLogDeleteRequest>(messageLog, deleteMethod)[0].message_id(), firstId);
    EXPECT_EQ(screen->myMessages().size(), 19);
    EXPECT_EQ(screen->numberOfRows(), 20);
    screen->rowTapped(19);
    ASSERT_TRUE(settled(screen->requestController(), messageLog, getMessagesMethod, 2));
    const auto pages = requests<GetParticipantMessageLogRequest>(messageLog, getMessagesMethod);
    EXPECT_EQ(pages[0].start_offset(), 0u);
    EXPECT_EQ(pages[1].start_offset(), 20u);
    EXPECT_EQ(pages[1].max_message_count(), 20u);
    EXPECT_EQ(screen->myMessages().size(), 24);
    EXPECT_TRUE(screen->allMessages());
    EXPECT_EQ(talkScreen.mwiResets, 1) << "only the first page";
}

TEST_F(MyMessagesTest, AOneLineEntryExpandsInPlaceAndALongOneGrowsToItsTextHeight) {
    const std::string longName(300, 'w');
    fixture.platform.addMessageLogEntry("owner", shoutout, body("ann"));
    fixture.platform.addMessageLogEntry("owner", shoutout, R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":[")" +
                                                              std::string(40, 'x') + " " + longName + " " +
                                                              std::string(40, 'y') + "\"]}");
    MyMessagesViewController* screen = openLog();
    // The newest entry comes first.
    ASSERT_EQ(screen->myMessages().size(), 2);
    const int shortRow = screen->myMessages().at(0).b.size() < 50 ? 0 : 1;
    const int longRow = 1 - shortRow;
    QWidget* shortCell = screen->cellAt(shortRow);
    screen->rowTapped(shortRow);
    EXPECT_EQ(screen->highlightedRow(), shortRow);
    EXPECT_EQ(screen->cellAt(shortRow), shortCell) << "not reloaded";
    EXPECT_EQ(screen->rowHeightAt(shortRow), 48);

    screen->rowTapped(longRow);
    const int expected = MyMessagesViewController::heightForText(screen->myMessages().at(longRow).b);
    EXPECT_GT(expected, 48 + 30);
    EXPECT_EQ(screen->rowHeightAt(longRow), expected);
    EXPECT_EQ(screen->tableView()->item(longRow)->sizeHint().height(), expected);
    EXPECT_TRUE(static_cast<TableCell*>(screen->cellAt(longRow))->textLabel()->wordWrap()) << "all its lines";
    EXPECT_EQ(screen->rowHeightAt(shortRow), 48);
}

TEST_F(MyMessagesTest, ARecordedWhisperPlaysItsRecordingAndDeletingStopsIt) {
    seed(1, offlineWhisper, "[412,15500]");
    seed(1);
    MyMessagesViewController* screen = openLog();
    ASSERT_EQ(screen->myMessages().size(), 2);
    const int recordingRow = screen->myMessages().at(0).y == offlineWhisper ? 0 : 1;
    screen->rowTapped(recordingRow);
    EXPECT_EQ(screen->rowHeightAt(recordingRow), 102);
    auto* cell = dynamic_cast<AudioRecordingMessageCell*>(screen->selectedCell());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell, screen->cellAt(recordingRow));
    EXPECT_EQ(cell->recordingId(), 412u);
    EXPECT_EQ(cell->duration(), 15);
    EXPECT_EQ(cell->playTimeLabel()->text(), "00:15");
    EXPECT_EQ(coordinator.delegate(), cell) << "the expanded cell owns the playback";
    cell->playPausePressed();
    ASSERT_EQ(coordinator.starts.size(), 1u);
    EXPECT_EQ(coordinator.starts[0], std::make_pair(std::uint32_t{412}, 0));

    screen->commitDelete(1 - recordingRow);
    ASSERT_TRUE(settled(screen->requestController(), messageLog, deleteMethod, 1));
    EXPECT_EQ(coordinator.stops, 1) << "the playing row stopped";
    EXPECT_EQ(coordinator.delegate(), nullptr);
    EXPECT_EQ(screen->highlightedRow(), -1);
    EXPECT_EQ(screen->selectedCell(), nullptr);
    EXPECT_EQ(screen->rowHeightAt(0), 48);
}

// A recorded whisper's numbers come from the server as any JSON numbers: each shows as a value
// in range (an id outside 32 bits as none, a duration within the cell's longest), and playing
// asks for an offset that fits.
TEST_F(MyMessagesTest, ARecordedWhispersNumbersOutsideTheirRangesShowAsValuesInRange) {
    struct Case {
        const char* arguments;
        std::uint32_t recordingId;
        int duration;
        const char* shown;
    };
    const Case cases[] = {
        {"[412,3000000000]", 412, AudioRecordingMessageCell::MaximumDurationSeconds, "1440:00"},
        {"[412,9000000000000000000]", 412, AudioRecordingMessageCell::MaximumDurationSeconds, "1440:00"},
        {"[412,-15500]", 412, 0, "00:00"},
        {"[-1,15500]", 0, 15, "00:15"},
        {"[4294967296,15500]", 0, 15, "00:15"},
        {"[4294967295,15500]", 4294967295u, 15, "00:15"},
        {"[1e300]", 0, 0, "00:00"},
        {"[-1e19,15500]", 0, 0, "00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        seed(1, offlineWhisper, c.arguments);
        MyMessagesViewController* screen = openLog();
        // The newest entry comes first.
        screen->rowTapped(0);
        auto* cell = dynamic_cast<AudioRecordingMessageCell*>(screen->selectedCell());
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->recordingId(), c.recordingId);
        EXPECT_EQ(cell->duration(), c.duration);
        EXPECT_EQ(cell->playTimeLabel()->text(), c.shown);
        EXPECT_EQ(cell->slider()->maximum(), c.duration * 1000);
        cell->playPausePressed();
        ASSERT_FALSE(coordinator.starts.empty());
        EXPECT_EQ(coordinator.starts.back(), std::make_pair(c.recordingId, 0));
        cell->setSelectedCell(false);
        ScreenNavigation::pop(screen);
    }
    // Given directly, a duration is taken within the same range.
    AudioRecordingMessageCell cell;
    for (const int seconds : {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        cell.setDuration(seconds);
        EXPECT_EQ(cell.duration(), seconds > 0 ? AudioRecordingMessageCell::MaximumDurationSeconds : 0);
    }
}

// Loading the next page keeps the expanded recording's cell, and with it its playback.
TEST_F(MyMessagesTest, MoreMessagesKeepTheExpandedRecordingPlaying) {
    seed(5);
    seed(1, offlineWhisper, "[412,15500]");
    seed(19);
    MyMessagesViewController* screen = openLog();
    ASSERT_EQ(screen->numberOfRows(), 21);
    int recordingRow = -1;
    for (int row = 0; row < screen->myMessages().size(); ++row) {
        recordingRow = screen->myMessages().at(row).y == offlineWhisper ? row : recordingRow;
    }
    ASSERT_GE(recordingRow, 0);
    screen->rowTapped(recordingRow);
    QPointer<AudioRecordingMessageCell> cell = dynamic_cast<AudioRecordingMessageCell*>(screen->selectedCell());
    ASSERT_NE(cell, nullptr);
    cell->playPausePressed();
    ASSERT_EQ(coordinator.starts.size(), 1u);

    screen->rowTapped(20);
    ASSERT_TRUE(settled(screen->requestController(), messageLog, getMessagesMethod, 2));
    ASSERT_EQ(screen->myMessages().size(), 25);
    EXPECT_EQ(screen->numberOfRows(), 25) << "no more pages";
    EXPECT_EQ(coordinator.stops, 0) << "the recording plays on";
    ASSERT_FALSE(cell.isNull());
    EXPECT_EQ(screen->selectedCell(), cell.data());
    EXPECT_EQ(screen->cellAt(recordingRow), cell.data());
    EXPECT_EQ(coordinator.delegate(), cell.data());
    EXPECT_EQ(screen->highlightedRow(), recordingRow);
    EXPECT_EQ(screen->rowHeightAt(recordingRow), 102);
}

TEST(ChannelScreensOfTheTalkScreenTest, TheLogHidesTheMessageWaitingButtonAndTheKeysRefreshTheKeysModel) {
    TestPlatform::CPlatformOptions options = TalkScreenFixture::accountOptions();
    options.accounts.setFrequencyOwner(100, "alice");
    TalkScreenFixture app(std::move(options));
    ASSERT_TRUE(app.signIn("alice"));
    MainViewController* talk = app.screen();
    const TalkScreenHandle handle = talk->handle();
    EXPECT_EQ(handle.gandryClient(), talk->gandryClient());
    EXPECT_EQ(handle.frequency(), 100);
    EXPECT_EQ(handle.gandryUsername(), "alice");

    app.platform.addMessageLogEntry("alice", shoutout, body("bob"));
    ASSERT_TRUE(app.waitUntil([&] { return !talk->messageWaitingButton()->isHidden(); }));
    QWidget* root = new QWidget;
    NavigationController navigation(root);
    navigation.show();
    auto* log = new MyMessagesViewController(handle);
    ScreenNavigation::push(root, log);
    ASSERT_TRUE(app.waitUntil([&] { return log->myMessages().size() == 1 && overlayRemoved(log->requestController()); }));
    EXPECT_EQ(log->myMessages().at(0).b, "bob gave you a shout-out");
    EXPECT_TRUE(talk->messageWaitingButton()->isHidden());

    app.platform.seedKey(100, "bob", 1, 1600000000, 0);
    ASSERT_NE(talk->frequencyLocksController(), nullptr);
    EXPECT_FALSE(talk->frequencyLocksController()->hasKey("bob"));
    auto* keys = new ManageChannelKeysViewController(handle);
    ScreenNavigation::push(log, keys);
    ASSERT_TRUE(app.waitUntil([&] { return keys->allKeys().size() == 1 && overlayRemoved(keys->requestController()); }));
    EXPECT_TRUE(talk->frequencyLocksController()->hasKey("bob")) << "the talk screen's keys follow the list";
}

TEST(MyMessagesEntryTest, ActionArgumentsCountOnlyAsAnArrayOfNumbers) {
    struct Case {
        const char* json;
        bool action;
        std::optional<QList<qint64>> expected;
    };
    const Case cases[] = {
        {"[412,15500]", true, QList<qint64>{412, 15500}},
        {"[]", true, QList<qint64>{}},
        {"[412,\"15500\"]", true, std::nullopt},
        {"{\"id\":412}", true, std::nullopt},
        {"412", true, std::nullopt},
        {"[412", true, std::nullopt},
        {"[412,15500]", false, std::nullopt},
        // Numbers whose whole part is no 64-bit integer make no arguments.
        {"[1e300]", true, std::nullopt},
        {"[412,-1e19]", true, std::nullopt},
        {"[9007199254740992]", true, QList<qint64>{9007199254740992}},
        {"[412,9223372036854775808]", true, std::nullopt},
        {"[412,15500.9]", true, QList<qint64>{412, 15500}},
        {"[-9223372036854775808]", true, QList<qint64>{std::numeric_limits<qint64>::min()}},
    };
    for (const Case& c : cases) {
        ParticipantMessageLogEntry message;
        message.set_message_id(9);
        message.set_timestamp(1700000000);
        message.set_type(MESSAGE_LOG_TYPE_OFFLINE_WHISPER);
        message.set_body_json("{}");
        message.set_message_read(false);
        message.set_action_arguments_json(c.json);
        if (c.action) {
            message.set_action(MESSAGE_LOG_ACTION_PLAYBACK_RECORDING);
        }
        const MyMessagesViewController::Entry entry = MyMessagesViewController::entryFromMessage(message);
        EXPECT_EQ(entry.ap, c.expected) << c.json;
        EXPECT_EQ(entry.i, 9u);
    }
}

TEST(MyMessagesEntryTest, DatesShowTheCalendarYearAroundNewYear) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    struct Case {
        QDate day;
        QString listed;
    };
    // Days whose week belongs to the other year.
    const Case cases[] = {{QDate(2024, 12, 30), "30 Dec 2024"}, {QDate(2027, 1, 1), "1 Jan 2027"},
                          {QDate(2021, 1, 3), "3 Jan 2021"}};
    for (const Case& c : cases) {
        const QDateTime noon(c.day, QTime(12, 5));
        EXPECT_EQ(listDate(noon), c.listed);
        ParticipantMessageLogEntry message;
        message.set_timestamp(static_cast<uint32_t>(noon.toSecsSinceEpoch()));
        EXPECT_EQ(MyMessagesViewController::entryFromMessage(message).t, c.listed + " 12:05");
    }
    QLocale::setDefault(before);
}

TEST(MyMessagesEntryTest, BodiesFillTheKeysTextSafely) {
    struct Case {
        const char* json;
        QString text;
    };
    const Case cases[] = {
        {R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":["ann"]})", "ann gave you a shout-out"},
        {R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":["%@%d%n"]})", "%@%d%n gave you a shout-out"},
        {R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":[]})", " gave you a shout-out"},
        {R"({"BODY":"MESSAGE_LOG_KEY_RETURNED","ARGS":["ann",12]})", "ann gave back the key to your channel @12"},
        {R"({"BODY":"NO_SUCH_KEY %@","ARGS":["x"]})", "NO_SUCH_KEY x"},
        {R"({"ARGS":["x"]})", ""},
        {"not json", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MyMessagesViewController::bodyText(c.json), c.text) << c.json;
    }
    EXPECT_EQ(NSString::stringWithFormatArray("%2$@ before %1$@, %@", {"a", "b"}), "b before a, a");
    EXPECT_EQ(MyMessagesViewController::heightForText(""), 48);
    EXPECT_EQ(MyMessagesViewController::heightForText("short"), 48);
}

// Arguments of megabytes: the body is shown cut, as a long text of its start.
TEST(MyMessagesEntryTest, ABodyOfMegabytesIsShownCut) {
    std::string huge;
    while (huge.size() < 10 * 1024 * 1024) {
        huge += "wwww ";
    }
    struct Case {
        const char* name;
        std::string json;
        QString start;
    };
    const Case cases[] = {
        {"one huge argument", R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":[")" + huge + "\"]}", "wwww"},
        {"a huge argument after a short one", R"({"BODY":"MESSAGE_LOG_KEY_RETURNED","ARGS":["ann",")" + huge + "\"]}",
         "ann gave back the key to your channel @www"},
        {"a huge key", R"({"BODY":")" + huge + R"(","ARGS":[]})", "wwww"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString body = MyMessagesViewController::bodyText(QString::fromStdString(c.json));
        EXPECT_EQ(body.size(), MaximumShownTextLength + 3);
        EXPECT_TRUE(body.startsWith(c.start));
        EXPECT_TRUE(body.endsWith(QStringLiteral("...")));
        EXPECT_GT(MyMessagesViewController::heightForText(body), 48);
    }
}

// An entry is read from its JSON up to a length far beyond any key with its arguments; a longer
// body or argument list is not read at all.
TEST(MyMessagesEntryTest, AnEntryOfMegabytesIsNotRead) {
    std::string longName;
    while (longName.size() < 50 * 1024) {
        longName += "wwww ";
    }
    struct Case {
        const char* name;
        std::string body;
        std::string arguments;
        qsizetype shownLength;
        bool argumentsRead;
    };
    const Case cases[] = {
        {"within the limit", R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":[")" + longName + "\"]}", "[412,15500]",
         MaximumShownTextLength + 3, true},
        {"past the limit", R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":[")" + longName + longName + "\"]}",
         "[412," + std::string(70 * 1024, ' ') + "15500]", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticipantMessageLogEntry message;
        message.set_message_id(9);
        message.set_type(MESSAGE_LOG_TYPE_OFFLINE_WHISPER);
        message.set_body_json(c.body);
        message.set_action(MESSAGE_LOG_ACTION_PLAYBACK_RECORDING);
        message.set_action_arguments_json(c.arguments);
        const MyMessagesViewController::Entry entry = MyMessagesViewController::entryFromMessage(message);
        EXPECT_EQ(entry.b.size(), c.shownLength);
        EXPECT_EQ(entry.ap.has_value(), c.argumentsRead);
    }
}

} // namespace
