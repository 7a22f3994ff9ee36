#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/DisplayFonts.h"

#include "tests/Classes/support/ManualTimerService.h"
#include "tests/support/CLogCapture.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace {

struct Show {
    std::int32_t type;
    QString message;
};
struct Hide {
    std::int32_t id;
};
struct Advance {
    int milliseconds;
};
// After the step, the messages in row order.
struct Expect {
    QStringList stack;
};
using Step = std::variant<Show, Hide, Advance, Expect>;

struct StripCase {
    const char* name;
    std::vector<Step> steps;
};

class AlertsStripTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(AlertsStripTest, KeepsTheStackInOrder) {
    ManualTimerService clock;
    QWidget screen;
    AlertsViewController strip(208, &screen);
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        SCOPED_TRACE(::testing::Message() << "step " << i << " at " << clock.elapsed() << " ms");
        if (const auto* show = std::get_if<Show>(&step)) {
            strip.showAlertMessageType(show->message, show->type);
        } else if (const auto* hide = std::get_if<Hide>(&step)) {
            strip.hideAlertMessage(hide->id);
        } else if (const auto* advance = std::get_if<Advance>(&step)) {
            clock.advance(advance->milliseconds);
        } else {
            const QStringList& expected = std::get<Expect>(step).stack;
            EXPECT_EQ(strip.stackMessages(), expected);
            // The rows of the strip are the stack, the head at the top of the one visible row.
            QListWidget* table = strip.announceTableView();
            ASSERT_EQ(table->count(), expected.size());
            for (int row = 0; row < table->count(); ++row) {
                EXPECT_EQ(table->item(row)->text(), expected[row]);
            }
            if (!expected.isEmpty()) {
                EXPECT_EQ(table->itemAt(QPoint(160, 6)), table->item(0));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlertsStripTest,
    ::testing::Values(
        StripCase{"StickyThenTimed",
                  {Show{1, "speaker"}, Show{4, "tuned"}, Expect{{"tuned", "speaker"}}, Advance{3999},
                   Expect{{"tuned", "speaker"}}, Advance{1}, Expect{{"speaker"}}, Advance{0},
                   Expect{{"speaker"}}, Advance{60000}, Expect{{"speaker"}}}},
        StripCase{"TwoTimedTakeTurns",
                  {Show{4, "first"}, Show{5, "second"}, Expect{{"first", "second"}}, Advance{4000},
                   Expect{{"second"}}, Advance{3999}, Expect{{"second"}}, Advance{1}, Expect{{}}}},
        StripCase{"TwoStickyNewerFirst", {Show{1, "older"}, Show{2, "newer"}, Expect{{"newer", "older"}}}},
        StripCase{"HidingStickyBehindKeepsHead",
                  {Show{2, "older"}, Show{3, "newer"}, Hide{1}, Expect{{"newer"}}, Advance{10000},
                   Expect{{"newer"}}}},
        StripCase{"TimedPushesTimerlessStickyBack",
                  // The sticky head without a timer goes to the end; the timed one takes the line
                  // and the earlier timed one keeps its own timer.
                  {Show{4, "t1"}, Show{1, "s"}, Show{4, "t2"}, Expect{{"t2", "t1", "s"}}, Advance{4000},
                   Expect{{"s"}}, Advance{0}, Expect{{"s"}}, Hide{2}, Expect{{}}}},
        StripCase{"StickyRegainingHeadHandsLineOn",
                  // The sticky head regained the line and its 0-second timer runs: a timed one
                  // waits behind it, and gets the line at the next turn.
                  {Show{4, "t1"}, Show{1, "s"}, Hide{1}, Expect{{"s"}}, Show{5, "t2"}, Expect{{"s", "t2"}},
                   Advance{0}, Expect{{"t2", "s"}}, Advance{3999}, Expect{{"t2", "s"}}, Advance{1},
                   Expect{{"s"}}}},
        StripCase{"HidingUnknownOrTwiceChangesNothing",
                  {Show{1, "s"}, Hide{7}, Hide{0}, Expect{{"s"}}, Hide{1}, Hide{1}, Expect{{}}}}),
    [](const ::testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

TEST(AlertsViewController, IdsCountUpFromOneWhateverTheType) {
    ManualTimerService clock;
    AlertsViewController strip(0);
    EXPECT_EQ(strip.showAlertMessageType("a", 4), 1);
    EXPECT_EQ(strip.showAlertMessageType("b", 1), 2);
    EXPECT_EQ(strip.showAlertMessageType("c", 0), 3);
    strip.hideAlertMessage(2);
    EXPECT_EQ(strip.showAlertMessageType("d", 5), 4);
}

TEST(AlertsViewController, HidingAnUnknownIdIsLogged) {
    ManualTimerService clock;
    AlertsViewController strip(0);
    const std::int32_t id = strip.showAlertMessageType("x", 2);
    TestSupport::CLogCapture log;
    strip.hideAlertMessage(id + 1);
    strip.hideAlertMessage(id);
    strip.hideAlertMessage(id);
    // The unknown id and the second hide; the first hide removes it quietly.
    const std::string text = log.text();
    const size_t first = text.find("notification != nil");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("notification != nil", first + 1), std::string::npos);
    EXPECT_TRUE(strip.stackIds().isEmpty());
}

TEST(AlertsViewController, ClearEmptiesTheStripAndStopsItsTimers) {
    ManualTimerService clock;
    AlertsViewController strip(0);
    strip.showAlertMessageType("sticky", 1);
    const std::int32_t timed = strip.showAlertMessageType("timed", 4);
    strip.clear();
    EXPECT_TRUE(strip.stackMessages().isEmpty());
    EXPECT_EQ(strip.announceTableView()->count(), 0);
    // The timed one's timer is gone with it, and its id is forgotten.
    clock.advance(10000);
    TestSupport::CLogCapture log;
    strip.hideAlertMessage(timed);
    EXPECT_NE(log.text().find("notification != nil"), std::string::npos);
    // Ids go on counting after a clear.
    EXPECT_EQ(strip.showAlertMessageType("next", 2), timed + 1);
    EXPECT_EQ(strip.stackMessages(), QStringList{"next"});
}

// One row of twelve points, or of what its bold 12-point font needs where that is more: a line
// is never cut at the bottom.
TEST(AlertsViewController, OneRowOfTwelvePointsAtItsPosition) {
    ManualTimerService clock;
    QWidget screen;
    AlertsViewController strip(64 + 208, &screen);
    const QFontMetrics metrics(DisplayFonts::boldSans(12));
    const int row = std::max(12, metrics.ascent() + metrics.descent());
    EXPECT_EQ(strip.geometry(), QRect(0, 272, 320, row));
    EXPECT_EQ(strip.announceTableView()->height(), row);
    struct {
        std::int32_t type;
        int grey; // of 255
    } const colours[] = {{0, 0}, {1, 230}, {2, 179}, {3, 179}, {4, 179}, {5, 179}};
    for (const auto& colour : colours) {
        strip.showAlertMessageType(QStringLiteral("type %1").arg(colour.type), colour.type);
        QListWidgetItem* row = strip.announceTableView()->item(0);
        SCOPED_TRACE(colour.type);
        EXPECT_EQ(row->foreground().color().rgb(), qRgb(colour.grey, colour.grey, colour.grey));
        EXPECT_EQ(row->font().pixelSize(), 12);
        EXPECT_TRUE(row->font().bold());
        EXPECT_EQ(row->textAlignment(), int(Qt::AlignCenter));
        strip.hideAlertMessage(strip.stackIds().first());
    }
}

} // namespace
