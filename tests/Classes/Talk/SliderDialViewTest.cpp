/*
 * Drives a SliderDialView inside a 320 by 120 widget with synthetic mouse input, a manual clock
 * and a delegate that logs each callback as a string. Each test then checks the logged sequence,
 * the step counts and the strip's content offset. SetUp gives every test a fresh dial with a step
 * size of 5 points, so a drag reports whole multiples of 5 points. Holds on the strip and on the
 * end buttons are timed by advancing the ManualTimerService. Coasting and the button animations
 * run in real time and are awaited with TestSupport::waitUntil.
 */
#include "Classes/Talk/SliderDialView.h"

#include "tests/Classes/support/ManualTimerService.h"
#include "tests/support/QtTestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QGraphicsOpacityEffect>

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Writes down every event of the dial, in order.
class RecordingDelegate : public SliderDialViewDelegate {
public:
    void sliderTouchDown() override { events << "down"; }
    void sliderTouchUp() override { events << "up"; }
    void sliderRotationStopped() override { events << "stopped"; }
    // offsets keeps each reported count so totalSteps can sum them, while events keeps the order
    // of all callbacks together.
    void sliderOffsetChange(std::int32_t steps) override {
        events << QStringLiteral("offset %1").arg(steps);
        offsets.push_back(steps);
    }
    void sliderLeftButtonTapped(SliderDial*) override { events << "left tapped"; }
    void sliderLeftButtonLongPressed(SliderDial*) override { events << "left long"; }
    void sliderRightButtonTapped(SliderDial*) override { events << "right tapped"; }
    void sliderRightButtonLongPressed(SliderDial*) override { events << "right long"; }
    void sliderTouchCanceled() override { events << "canceled"; }

    // Net steps over all offset calls, 0 when none came; a coast reports several offsets, and
    // their sum is what the tests compare.
    int totalSteps() const { return std::accumulate(offsets.begin(), offsets.end(), 0); }

    QStringList events;
    std::vector<int> offsets;
};

class SliderDialViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen.resize(320, 120);
        // The dial is a child of screen, which deletes it, so dial and strip stay valid for the
        // whole test.
        dial = new SliderDialView(QRect(0, 20, 320, 80), &screen);
        dial->setDelegate(&delegate);
        // A step is 5 points of strip movement: 12 points give 2 steps with 2 points left over.
        dial->setSliderSteps(5);
        screen.show();
        // Drags go straight to the scroll view rather than the dial, so the helpers' positions are
        // in the strip's own coordinates.
        strip = dial->scrollView();
    }

    // A slow drag along the strip: each move 300 ms after the one before, so the release does
    // not coast.
    void press(int x) { QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(x, 10)); }
    void moveTo(int x) { QTest::mouseMove(strip, QPoint(x, 10), 300); }
    void release(int x) { QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(x, 10), 300); }
    // A touch that rests on the strip for 2.0 s.
    void restOnStrip() {
        press(100);
        // 2000 ms is the hold that toggles the lock; the lock test shows that 1999 ms does not.
        clock.advance(2000);
        release(100);
    }
    int W() const { return dial->sliderWidth(); }

    // Declared before the widgets, so it is constructed before them and destroyed after them.
    ManualTimerService clock;
    QWidget screen;
    SliderDialView* dial = nullptr;
    SliderScrollView* strip = nullptr;
    RecordingDelegate delegate;
};

// Worked layout: the dial is centred at x 160, so the 220-wide strip spans 50 to 270. The left
// button ends where the strip starts (6 to 50) and the right one starts where it ends (270 to
// 314). The offset starts at 3W = 660.
TEST_F(SliderDialViewTest, LayoutCentresTheStripBetweenTheButtonsAtTheFourthCopy) {
    EXPECT_EQ(W(), 220);
    EXPECT_EQ(dial->sliderHeight(), 56);
    EXPECT_EQ(strip->geometry(), QRect(50, 12, 220, 56));
    EXPECT_EQ(strip->contentOffset(), 3 * W());
    EXPECT_EQ(dial->currentStep(), 3 * W());
    EXPECT_EQ(dial->ltButtonFrame(), QRect(160 - 110 - 44, 12, 44, 56));
    EXPECT_EQ(dial->rtButtonFrame(), QRect(160 + 110, 12, 44, 56));
    EXPECT_EQ(dial->leftButton()->geometry(), dial->ltButtonFrame());
}

TEST_F(SliderDialViewTest, ADragCountsWholeStepsAndReCentringDropsThePendingPoints) {
    // Dragging left raises the content offset: 12 points is -2 steps of 5, and currentStep
    // advances only by the 10 points those steps cover.
    press(100);
    moveTo(88); // 12 points to the left
    EXPECT_EQ(delegate.events, (QStringList{"down", "offset -2"}));
    EXPECT_EQ(dial->currentStep(), 3 * W() + 10) << "2 points stay pending";
    EXPECT_TRUE(dial->touchStateDown());

    // On release the dial re-centres: currentStep jumps to the content offset, 3W + 12, so the 2
    // pending points are absorbed and the next drag counts from zero.
    release(88);
    EXPECT_EQ(delegate.events, (QStringList{"down", "offset -2", "up"}));
    EXPECT_FALSE(dial->touchStateDown());
    EXPECT_EQ(strip->contentOffset(), 3 * W() + 12);
    EXPECT_EQ(dial->currentStep(), 3 * W() + 12);

    // Had the 2 points been kept, 3 more would make a step.
    delegate.events.clear();
    press(100);
    // 3 points to the right: no step, because the count restarted at zero after the release.
    moveTo(97);
    EXPECT_EQ(delegate.events, QStringList{"down"});
    // A drag to the right counts positive steps.
    moveTo(108);
    EXPECT_EQ(delegate.events, (QStringList{"down", "offset 1"}));
    release(108);
}

TEST_F(SliderDialViewTest, AFastReleaseCoastsAndReportsTheStopOnlyWhenItRests) {
    press(150);
    // Moves 20 ms apart and a release 10 ms later are fast enough to make the strip coast; the
    // slow helpers use 300 ms to avoid this.
    QTest::mouseMove(strip, QPoint(140, 10), 20);
    QTest::mouseMove(strip, QPoint(120, 10), 20);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(120, 10), 10);
    // A coasting release sends no up, neither before nor after the stop; stopped is its only end
    // event.
    EXPECT_FALSE(delegate.events.contains("up"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.events.contains("stopped"); }));
    EXPECT_FALSE(delegate.events.contains("up"));
    // 30 points dragged is 6 steps, so more than 6 means the coast kept counting.
    EXPECT_LT(delegate.totalSteps(), -6) << "it coasted on past the 30 points dragged";
    EXPECT_EQ(dial->currentStep(), strip->contentOffset());
    // After coasting, the offset is back in the copy that starts at 3W.
    EXPECT_GE(strip->contentOffset(), 3 * W());
    EXPECT_LT(strip->contentOffset(), 4 * W());
}

TEST_F(SliderDialViewTest, EndButtonsReportADoubleTapAndA2SecondHoldButNotASingleTap) {
    struct Case {
        const char* name;
        bool left;
        std::function<void(QWidget*, ManualTimerService&)> touch;
        QStringList expected;
    };
    // Every touch ends with a 3000 ms advance, so any tap window or hold timer from one case has
    // run out before the next case starts.
    const auto tap = [](QWidget* button, ManualTimerService& clock) {
        QTest::mouseClick(button, Qt::LeftButton);
        clock.advance(3000);
    };
    const auto doubleTap = [](QWidget* button, ManualTimerService& clock) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseDClick(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        clock.advance(3000);
    };
    const auto hold = [](QWidget* button, ManualTimerService& clock) {
        QTest::mousePress(button, Qt::LeftButton);
        clock.advance(1999);
        // The move at 1999 ms does not cancel the hold: reaching 2000 ms while pressed still
        // reports a long press.
        QTest::mouseMove(button, QPoint(5, 5));
        clock.advance(1);
        QTest::mouseRelease(button, Qt::LeftButton);
        clock.advance(3000);
    };
    const auto shortHold = [](QWidget* button, ManualTimerService& clock) {
        QTest::mousePress(button, Qt::LeftButton);
        // 1900 ms falls short of the 2000 ms hold and, counted as a lone tap, reports nothing.
        clock.advance(1900);
        QTest::mouseRelease(button, Qt::LeftButton);
        clock.advance(3000);
    };
    const Case cases[] = {
        {"left single tap", true, tap, {}},
        {"left double tap", true, doubleTap, {"left tapped"}},
        {"left hold", true, hold, {"left long"}},
        {"left short hold", true, shortHold, {}},
        {"right single tap", false, tap, {}},
        {"right double tap", false, doubleTap, {"right tapped"}},
        {"right hold", false, hold, {"right long"}},
    };
    for (const Case& c : cases) {
        delegate.events.clear();
        // The cast gives both branches of the conditional the same type, QWidget*.
        c.touch(c.left ? static_cast<QWidget*>(dial->leftButton()) : dial->rightButton(), clock);
        EXPECT_EQ(delegate.events, c.expected) << c.name;
    }
}

TEST_F(SliderDialViewTest, ATwoSecondRestOnTheStripLocksAndASecondOneUnlocks) {
    // Reads the button's opacity effect; a button with no effect set counts as fully opaque.
    const auto opacity = [](QWidget* button) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    // A shorter rest does nothing.
    press(100);
    clock.advance(1999);
    release(100);
    clock.advance(3000);
    EXPECT_FALSE(dial->locked());

    restOnStrip();
    EXPECT_TRUE(dial->locked());
    EXPECT_TRUE(dial->publicLocked());
    // Locking slides the buttons just outside the 320-wide dial, the left one to x -44 (its width)
    // and the right one to x 320, keeping their row and size.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return dial->leftButton()->x() == -44 && dial->rightButton()->x() == 320; }));
    EXPECT_EQ(dial->leftButton()->y(), dial->ltButtonFrame().y());
    EXPECT_EQ(dial->rightButton()->size(), dial->rtButtonFrame().size());

    // Locked, the strip does not turn.
    delegate.events.clear();
    press(100);
    moveTo(60);
    release(60);
    EXPECT_EQ(delegate.events, QStringList{});
    // The offset stays at its start, 3W, and no down or offset is reported.
    EXPECT_EQ(strip->contentOffset(), 3 * W());

    restOnStrip();
    EXPECT_FALSE(dial->locked());
    // Unlocking puts the buttons back at their frames at once and fades them in instead of sliding
    // them.
    EXPECT_EQ(dial->leftButton()->geometry(), dial->ltButtonFrame());
    EXPECT_EQ(dial->rightButton()->geometry(), dial->rtButtonFrame());
    EXPECT_LT(opacity(dial->leftButton()), 1.0) << "the buttons fade back in";
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return opacity(dial->leftButton()) == 1.0 && opacity(dial->rightButton()) == 1.0; }));
}

TEST_F(SliderDialViewTest, TheUsersLockComesBackInThePublicState) {
    restOnStrip();
    ASSERT_TRUE(dial->locked());
    // locked is the lock in effect and publicLocked is the user's own: the whisper state shows
    // unlocked, and switchToPublic brings publicLocked back.
    dial->switchToWhisper();
    EXPECT_FALSE(dial->locked());
    EXPECT_TRUE(dial->publicLocked());
    dial->switchToPublic();
    EXPECT_TRUE(dial->locked());

    // In a whisper state a long press flips the user's lock all the same.
    dial->switchToWhisper();
    restOnStrip();
    EXPECT_FALSE(dial->publicLocked());
    EXPECT_FALSE(dial->locked());
    dial->switchToPublic();
    EXPECT_FALSE(dial->locked());
}

// Worked case: with steps of 5, the 660 points before the start hold 132 steps, so of -200 steps
// the 68 beyond are reported at once and the other 132 while the strip scrolls.
TEST_F(SliderDialViewTest, AnimatingPastTheStripsEndReportsTheOverflowAtOnce) {
    struct Case {
        int stepSize;
        int steps;
        int atOnce;
        int total;
    };
    // 3W = 660 points from either end; what lies beyond is reported at once (rounded down past
    // the far end, toward zero before the start), the rest while the strip scrolls.
    const Case cases[] = {
        {5, -200, -68, -200},
        {7, -200, -106, -200},
        {7, 200, 105, 199},
        {5, 10, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 steps of %2").arg(c.steps).arg(c.stepSize).toStdString());
        // Assigning resets the fields of the same object, so the dial's delegate pointer stays
        // valid across cases.
        delegate = RecordingDelegate();
        dial->setSliderSteps(c.stepSize);
        dial->animateToOffset(c.steps);
        if (c.atOnce != 0) {
            EXPECT_EQ(delegate.events, QStringList{QStringLiteral("offset %1").arg(c.atOnce)});
        } else {
            EXPECT_EQ(delegate.events, QStringList{});
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.events.contains("stopped"); }));
        EXPECT_EQ(delegate.events.last(), "stopped");
        EXPECT_EQ(delegate.totalSteps(), c.total);
        // Every animation ends with the offset back in the copy from 3W up to 4W.
        EXPECT_GE(strip->contentOffset(), 3 * W());
        EXPECT_LT(strip->contentOffset(), 4 * W());
        EXPECT_EQ(dial->currentStep(), strip->contentOffset());
    }
}

// Replacing the delegate during a drag sends canceled to the old one; the new one gets no down,
// only the later offsets and the up.
TEST_F(SliderDialViewTest, ReplacingTheDelegateMidDragCancelsTheOldOnesTouch) {
    RecordingDelegate next;
    press(100);
    moveTo(90);
    dial->setDelegate(&next);
    EXPECT_EQ(delegate.events, (QStringList{"down", "offset -2", "canceled"}));
    moveTo(80);
    release(80);
    // The release at 80 is 20 points left of the press, but the new delegate sees only the -2 from
    // the last 10 points.
    EXPECT_EQ(next.events, (QStringList{"offset -2", "up"}));

    // Outside a drag the old delegate hears nothing.
    dial->setDelegate(&delegate);
    // With no drag in progress, switching back sends nothing to either delegate.
    EXPECT_EQ(next.events, (QStringList{"offset -2", "up"}));
    EXPECT_EQ(delegate.events, (QStringList{"down", "offset -2", "canceled"}));
}

} // namespace
