#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/SliderDialView.h"

#include "Classes/Services/Colors.h"
#include "Classes/Services/Participant.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/support/QtTestSupport.h"

#include <QtTest/QTest>
#include "Classes/Talk/CustomFontLCDDot.h"

#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

class CountingDelegate : public ChannelFrequencyViewDelegate {
public:
    void frequencyTransientChanged() override { ++transient; }
    void frequencyChanged() override { ++changed; }
    void frequencyTouchGestureMade() override { ++gestures; }
    void frequencyLeftButtonTapped() override { ++left; }
    void frequencyRightButtonTapped() override { ++right; }
    int transient = 0;
    int changed = 0;
    int gestures = 0;
    int left = 0;
    int right = 0;
};

class ChannelFrequencyViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen.resize(320, 300);
        view = new ChannelFrequencyView(40, 200, &screen);
        view->setDelegate(&delegate);
        view->setMinimum(1);
        view->setMaximum(999);
        screen.show();
    }
    // A dial turning this display, as the talk screen sets it up in the public state.
    std::unique_ptr<SliderDialView> publicDial() {
        auto dial = std::make_unique<SliderDialView>(QRect(0, 200, 320, 80), &screen);
        dial->setSliderSteps(5);
        dial->setDelegate(view);
        dial->show();
        return dial;
    }
    QString digits() const {
        return view->digit(0)->curText() + view->digit(1)->curText() + view->digit(2)->curText();
    }

    ManualTimerService clock;
    QWidget screen;
    ChannelFrequencyView* view = nullptr;
    CountingDelegate delegate;
};

TEST_F(ChannelFrequencyViewTest, IsCentredBetweenItsTwoHeightsAndShowsThreeDigits) {
    EXPECT_EQ(view->geometry(), QRect(0, 40 + (160 - 96) / 2, 320, 96));
    EXPECT_EQ(digits(), "000");
    EXPECT_TRUE(view->digit(3)->isHidden()) << "the decimal point";
    const std::pair<int, const char*> cases[] = {{7, "007"}, {250, "250"}, {999, "999"}, {40, "040"}};
    for (const auto& [frequency, shown] : cases) {
        view->setFrequency(frequency);
        EXPECT_EQ(digits(), shown) << frequency;
    }
    EXPECT_EQ(delegate.transient + delegate.changed, 0) << "setting the frequency tells nobody";
}

TEST_F(ChannelFrequencyViewTest, StepsStayWithinTheBoundsAndEachStepIsATransientChange) {
    view->setFrequency(3);
    const int expected[] = {2, 1, 1, 1, 1, 1, 1};
    int step = 0;
    for (int shown : expected) {
        view->sliderOffsetChange(-1);
        ++step;
        EXPECT_EQ(view->frequency(), shown) << "step " << step;
        EXPECT_EQ(delegate.transient, step);
    }
    EXPECT_EQ(delegate.changed, 0);
    view->sliderOffsetChange(5000);
    EXPECT_EQ(view->frequency(), 999);
    // Crossed bounds: the minimum wins.
    view->setMinimum(500);
    view->setMaximum(400);
    view->sliderOffsetChange(1);
    EXPECT_EQ(view->frequency(), 500);

    // With sliding switched off the dial changes nothing and tells nothing.
    view->setSlidingEnabled(false);
    const int before = delegate.transient;
    view->sliderOffsetChange(-3);
    view->sliderTouchUp();
    EXPECT_EQ(view->frequency(), 500);
    EXPECT_EQ(delegate.transient, before);
    EXPECT_FALSE(view->changeTimerPending());
}

TEST_F(ChannelFrequencyViewTest, OnlyTheLastStopWithinOneAndAHalfSecondsCommits) {
    view->setFrequency(100);
    view->sliderTouchDown();
    view->sliderOffsetChange(2);
    view->sliderTouchUp();
    EXPECT_TRUE(view->changeTimerPending());
    clock.advance(1000);
    // The dial moves again before the commit: the first commit is dropped.
    view->sliderTouchDown();
    view->sliderOffsetChange(1);
    EXPECT_FALSE(view->changeTimerPending());
    view->sliderTouchUp();
    // A stop while a commit is pending does not restart it.
    clock.advance(500);
    view->sliderRotationStopped();
    clock.advance(999);
    EXPECT_EQ(delegate.changed, 0);
    clock.advance(1);
    EXPECT_EQ(delegate.changed, 1);
    EXPECT_EQ(view->frequency(), 103);
    EXPECT_FALSE(view->changeTimerPending());
    clock.advance(5000);
    EXPECT_EQ(delegate.changed, 1);
}

TEST_F(ChannelFrequencyViewTest, TheDialTurnsTheDisplayAndADelegateSwapMidDragPutsItBack) {
    const auto dial = publicDial();
    view->setFrequency(100);
    QWidget* strip = dial->scrollView();
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(strip, QPoint(126, 10), 300); // 26 points to the right: 5 steps up
    EXPECT_EQ(view->frequency(), 105);
    EXPECT_EQ(digits(), "105");

    class Other : public SliderDialViewDelegate {
        void sliderTouchDown() override {}
        void sliderTouchUp() override {}
        void sliderRotationStopped() override {}
        void sliderOffsetChange(std::int32_t) override {}
        void sliderLeftButtonTapped(SliderDial*) override {}
        void sliderLeftButtonLongPressed(SliderDial*) override {}
        void sliderRightButtonTapped(SliderDial*) override {}
        void sliderRightButtonLongPressed(SliderDial*) override {}
    } other;
    dial->setDelegate(&other);
    EXPECT_EQ(view->frequency(), 100);
    EXPECT_EQ(digits(), "100");
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(126, 10), 300);
    clock.advance(3000);
    EXPECT_EQ(delegate.changed, 0);
}

TEST_F(ChannelFrequencyViewTest, ALongPressOnAnEndButtonTurnsToTheBoundAndCommitsAfterTheStop) {
    const auto dial = publicDial();
    view->setFrequency(990);
    QTest::mousePress(dial->rightButton(), Qt::LeftButton);
    clock.advance(2000);
    QTest::mouseRelease(dial->rightButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->changeTimerPending(); }));
    EXPECT_EQ(view->frequency(), 999);
    clock.advance(1500);
    EXPECT_EQ(delegate.changed, 1);

    QTest::mousePress(dial->leftButton(), Qt::LeftButton);
    clock.advance(2000);
    QTest::mouseRelease(dial->leftButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->changeTimerPending(); }));
    EXPECT_EQ(view->frequency(), 1);
}

// Bounds and frequencies come from the server and the settings file as any 32-bit numbers: a
// long press turns the dial by their distance, kept within what a dial movement counts.
TEST_F(ChannelFrequencyViewTest, ALongPressBetweenFarApartNumbersTurnsByADistanceInRange) {
    class RecordingDial : public SliderDial {
    public:
        std::vector<std::int32_t> moves;
        void animateToOffset(std::int32_t steps) override { moves.push_back(steps); }
    };
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t minimum, maximum, frequency;
        std::vector<std::int32_t> moves; // left, then right
    };
    const Case cases[] = {
        {1, 999, 500, {-499, 499}},
        {lowest, highest, highest, {lowest, 0}},
        {lowest, highest, lowest, {0, highest}},
        {lowest, highest, 100, {lowest, highest - 100}},
        {highest, lowest, 0, {highest, lowest}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.minimum << ".." << c.maximum << " at " << c.frequency);
        view->setMinimum(c.minimum);
        view->setMaximum(c.maximum);
        view->setFrequency(c.frequency);
        RecordingDial dial;
        view->sliderLeftButtonLongPressed(&dial);
        view->sliderRightButtonLongPressed(&dial);
        EXPECT_EQ(dial.moves, c.moves);
    }
}

TEST_F(ChannelFrequencyViewTest, TheFloorCountdownTurnsRedAtFourAndStopsAtZero) {
    const QColor grey(76, 76, 76);
    const QColor red(255, 0, 0);
    view->setFrequency(250);
    view->startTimer(30);
    EXPECT_EQ(digits(), "030");
    EXPECT_EQ(view->digitColor(), grey);
    for (int remaining = 29; remaining >= 0; --remaining) {
        clock.advance(1000);
        EXPECT_EQ(digits(), QStringLiteral("%1").arg(remaining, 3, 10, QLatin1Char('0'))) << remaining;
        EXPECT_EQ(view->digitColor(), remaining <= 4 ? red : grey) << remaining;
    }
    EXPECT_FALSE(view->timerRunning());
    clock.advance(5000);
    EXPECT_EQ(digits(), "000");
    EXPECT_EQ(view->digitColor(), red);
    view->stopTimer();
    EXPECT_EQ(digits(), "250");
    EXPECT_EQ(view->digitColor(), Colors::pttGreen());
}

TEST_F(ChannelFrequencyViewTest, ALongCountdownStaysSilentUntilItFitsTheDigits) {
    view->setFrequency(7);
    view->startTimer(1000);
    EXPECT_EQ(digits(), "000");
    EXPECT_FALSE(view->timerStarted());
    clock.advance(1000); // 999
    EXPECT_EQ(digits(), "000");
    EXPECT_FALSE(view->timerStarted());
    clock.advance(1000); // 998: grey and started, still showing 0
    EXPECT_TRUE(view->timerStarted());
    EXPECT_EQ(digits(), "000");
    EXPECT_EQ(view->digitColor(), QColor(76, 76, 76));
    clock.advance(1000);
    EXPECT_EQ(digits(), "997");
    clock.advance(1000);
    EXPECT_EQ(digits(), "996");
    // A new countdown replaces the running one.
    view->startTimer(5);
    clock.advance(1000);
    EXPECT_EQ(digits(), "004");
    view->stopTimer();
    clock.advance(3000);
    EXPECT_EQ(digits(), "007");
}

TEST_F(ChannelFrequencyViewTest, TheSpeakerLineShowsWhoTalksInTheirColourAndStanding) {
    struct Case {
        const char* name;
        QString speaker;
        int voteOut;
        int admin;
        QColor before; // the line's colour before this speaker
        QString text;
        QColor color;
        bool italic;
        bool owner;
    };
    const QColor green = Colors::pttGreen();
    const QColor orange = Colors::pttOrange();
    const QColor red = Colors::pttRed();
    const Case cases[] = {
        // Guests have no name: the text reads without its place.
        {"guest", QString(), 2, 0, red, "Guest is talking", green, false, false},
        {"vote-out green", "ann", 1, 0, red, "ann is talking", green, false, false},
        {"vote-out orange", "bob", 2, 0, green, "bob is talking", orange, false, false},
        {"vote-out 3 keeps the colour", "cy", 3, 0, red, "cy is talking", red, false, false},
        {"vote-out 3 keeps the colour", "cy", 3, 0, green, "cy is talking", green, false, false},
        {"admin", "dee", 0, 1, green, "dee is talking", green, true, false},
        {"owner", "eve", 1, 3, green, "eve is talking", green, true, true},
        {"server text is not a format", "%@%d", 1, 0, green, "%@%d is talking", green, false, false},
    };
    for (const Case& c : cases) {
        if (c.before == red) {
            view->setChannelAlert("alert");
        } else {
            view->setChannelAction("hint");
        }
        Participant speaker;
        speaker.setName(c.speaker);
        speaker.setVoteOutStatus(c.voteOut);
        speaker.setAdminStatus(c.admin);
        view->setFloorParticipant(speaker);
        EXPECT_EQ(view->channelActionLabel()->text(), c.text) << c.name;
        EXPECT_EQ(view->channelActionColor(), c.color) << c.name;
        EXPECT_EQ(view->channelActionLabel()->font().italic(), c.italic) << c.name;
        EXPECT_EQ(view->ownerIndicationImageView()->isVisibleTo(&screen), c.owner) << c.name;
    }
    view->setChannelAction("hint");
    EXPECT_FALSE(view->ownerIndicationImageView()->isVisibleTo(&screen));
}

TEST_F(ChannelFrequencyViewTest, FlashingPulsesTheDisplayAndEndsItsCycleOpaque) {
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    view->setFlashing(true);
    EXPECT_TRUE(view->flashing());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return opacity->opacity() < 0.5; })) << "it dims to 0.3";
    view->setFlashing(false);
    EXPECT_FALSE(view->flashing());
    // The running cycle finishes, then the display stays opaque.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return opacity->opacity() == 1.0; }));
}

TEST_F(ChannelFrequencyViewTest, ADoubleTapOnTheDisplayIsAGesture) {
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_EQ(delegate.gestures, 0);
    QTest::mouseDClick(view, Qt::LeftButton);
    EXPECT_EQ(delegate.gestures, 1);
}

} // namespace
