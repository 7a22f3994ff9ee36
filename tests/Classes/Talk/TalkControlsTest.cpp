/*
 * Checks three talk-screen controls with synthetic input. For UIStickButton it checks the press
 * state and the pressed and released signals in sticky and plain mode, including a cancelled
 * touch. For AudioBarsView it checks where the bar images sit for a given level, and for FavesView
 * which slot a touch inside its box reports. Widgets are built locally and their state or child
 * geometry is read right after each event, with QSignalSpy counting signals.
 */
#include "Classes/Talk/AudioBarsView.h"
#include "Classes/Talk/CustomFontLCDDot.h"
#include "Classes/Talk/FavesView.h"
#include "Classes/Talk/UIStickButton.h"

#include "tests/support/QtTestSupport.h"

#include <QtGui/QPointingDevice>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

void cancelTouch(QWidget* widget) {
    // Sends a TouchCancel from the primary pointing device straight to the widget, so it is
    // handled before sendEvent returns.
    QTouchEvent cancel(QEvent::TouchCancel, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(widget, &cancel);
}

TEST(UIStickButtonTest, StickyTapsPressReleaseAndPressAgain) {
    struct Step {
        bool pressed;
        bool down;
        int pressedSignals;
        int releasedSignals;
    };
    struct Case {
        bool sticky;
        std::vector<Step> afterTaps;
    };
    // Sticky: the first tap latches the press (down, one pressed signal), the second releases it
    // and the third latches it again. Plain: every tap is a full press and release, so both counts
    // rise by one per tap.
    const Case cases[] = {
        {true, {{true, true, 1, 0}, {false, false, 1, 1}, {true, true, 2, 1}}},
        {false, {{false, false, 1, 1}, {false, false, 2, 2}, {false, false, 3, 3}}},
    };
    for (const Case& c : cases) {
        UIStickButton button;
        button.resize(100, 100);
        button.setSticky(c.sticky);
        button.show();
        QSignalSpy pressed(&button, &QAbstractButton::pressed);
        QSignalSpy released(&button, &QAbstractButton::released);
        int tap = 0;
        for (const Step& step : c.afterTaps) {
            ++tap;
            QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(50, 50));
            EXPECT_EQ(button.pressed(), step.pressed) << "sticky " << c.sticky << " tap " << tap;
            EXPECT_EQ(button.isDown(), step.down) << "sticky " << c.sticky << " tap " << tap;
            EXPECT_EQ(pressed.count(), step.pressedSignals) << "sticky " << c.sticky << " tap " << tap;
            EXPECT_EQ(released.count(), step.releasedSignals) << "sticky " << c.sticky << " tap " << tap;
        }
    }
}

TEST(UIStickButtonTest, ACancelledTouchAlwaysEndsThePress) {
    for (bool sticky : {true, false}) {
        UIStickButton button;
        button.resize(100, 100);
        button.setSticky(sticky);
        button.show();
        QSignalSpy canceled(&button, &UIStickButton::touchCanceled);
        // A sticky button is pressed by a whole click and a plain one only while held, so each is
        // brought into its pressed state in its own way.
        if (sticky) {
            QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(50, 50));
        } else {
            QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(50, 50));
        }
        ASSERT_TRUE(button.pressed());
        cancelTouch(&button);
        EXPECT_FALSE(button.pressed()) << sticky;
        EXPECT_FALSE(button.isDown()) << sticky;
        EXPECT_EQ(canceled.count(), 1) << sticky;
        if (!sticky) {
            // After the cancel, the held plain press still needs its mouse release before a new
            // click.
            QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 50));
        }
        // The next tap starts a new press.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(50, 50));
        // A click latches a sticky button again and leaves a plain one unpressed.
        EXPECT_EQ(button.pressed(), sticky);
    }
    UIStickButton button;
    button.setSticky(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    // unstick clears a sticky press directly, with no event and on a button never shown.
    button.unstick();
    EXPECT_FALSE(button.pressed());
    EXPECT_FALSE(button.isDown());
}

TEST(AudioBarsViewTest, TheLevelMovesTheBarsInEightPointSteps) {
    AudioBarsView bars(QRect(0, 300, 320, 98), 1);
    // A 320 by 98 frame gives two 300 by 48 windows 10 points in from each side, the bottom one
    // starting 2 points below the top one.
    EXPECT_EQ(bars.audioTopBarsLayer()->geometry(), QRect(10, 0, 300, 48));
    EXPECT_EQ(bars.audioBottomBarsLayer()->geometry(), QRect(10, 50, 300, 48));
    EXPECT_FALSE(bars.audioTopBarsImageLayer()->pixmap().isNull());
    struct Case {
        float level;
        QPoint top;
        QPoint bottom;
    };
    // The 96-high images move in 8-point steps. The listed positions fit top y = 48 - 8 * floor(12
    // * level) and bottom y = -96 + 8 * floor(12 * level). For example, 0.09 gives floor(1.08) =
    // 1, so top 40 and bottom -88, while 0.05 gives 0 and no move.
    const Case cases[] = {
        {0.0f, {0, 48}, {0, -96}},
        {0.05f, {0, 48}, {0, -96}},
        {0.09f, {0, 40}, {0, -88}},
        {0.5f, {0, 0}, {0, -48}},
        {1.0f, {0, -48}, {0, 0}},
    };
    for (const Case& c : cases) {
        bars.setAudioLevel(c.level);
        EXPECT_EQ(bars.audioTopBarsImageLayer()->pos(), c.top) << c.level;
        EXPECT_EQ(bars.audioBottomBarsImageLayer()->pos(), c.bottom) << c.level;
        EXPECT_EQ(bars.audioTopBarsImageLayer()->size(), QSize(300, 96));
    }
    // With 3 as the second argument no bar image is loaded.
    AudioBarsView none(QRect(0, 0, 320, 98), 3);
    EXPECT_TRUE(none.audioTopBarsImageLayer()->pixmap().isNull());
}

// The talk screen places the bars by their frame's top and gives no height: both windows still
// lie inside the view, where they can show.
TEST(AudioBarsViewTest, BarsPlacedWithoutAHeightStillShowBothWindows) {
    // Whatever height the frame gives, the view keeps the bottom window at y 50 and is tall enough
    // to contain both windows.
    for (const int height : {0, 20, 98}) {
        SCOPED_TRACE(height);
        QWidget screen;
        screen.resize(320, 300);
        auto* bars = new AudioBarsView(QRect(0, 40, 320, height), 1, &screen);
        EXPECT_EQ(bars->pos(), QPoint(0, 40));
        EXPECT_EQ(bars->width(), 320);
        EXPECT_TRUE(bars->rect().contains(bars->audioTopBarsLayer()->geometry()));
        EXPECT_TRUE(bars->rect().contains(bars->audioBottomBarsLayer()->geometry()));
        EXPECT_EQ(bars->audioBottomBarsLayer()->geometry(), QRect(10, 50, 300, 48));
    }
}

TEST(FavesViewTest, ATouchPicksTheQuarterOfTheBoxItFallsIn) {
    class Recorder : public FavesViewDelegate {
    public:
        void faveTouchDown(std::int32_t slot) override { events << QString::number(slot); }
        void faveTouchUp() override { events << "up"; }
        QStringList events;
    } recorder;
    FavesView faves(QRect(0, 0, 320, 200));
    faves.setDelegate(&recorder);
    faves.setFavesMode(1);
    faves.show();
    // The box is inset 6 points from each side and 13 from the top and bottom, so it runs from x 6
    // to 314 and from y 13 to 187.
    EXPECT_EQ(faves.background()->geometry(), QRect(6, 13, 308, 174));
    EXPECT_EQ(faves.faveLabel(3)->geometry(), QRect(225, 135, 100, 14));
    // The centre (160, 100); the box runs from x 6 to 314 and y 13 to 187.
    const std::pair<QPoint, QStringList> cases[] = {
        {{160, 100}, {"3", "up"}},  {{7, 14}, {"0", "up"}},    {{313, 14}, {"1", "up"}},
        {{7, 186}, {"2", "up"}},    {{6, 100}, {}},            {{314, 100}, {}},
        {{160, 13}, {}},            {{160, 187}, {}},          {{159, 99}, {"0", "up"}},
    };
    // A touch on the box's border reports nothing. Inside, the slot is (x >= 160) + 2 * (y >=
    // 100), so (159, 99) is slot 0 and the centre itself is slot 3: ties go right and down.
    for (const auto& [point, expected] : cases) {
        recorder.events.clear();
        QTest::mousePress(&faves, Qt::LeftButton, {}, point);
        QTest::mouseRelease(&faves, Qt::LeftButton, {}, point);
        EXPECT_EQ(recorder.events, expected) << point.x() << "," << point.y();
        // The touched index is reset to -1 after each release, including touches that picked no
        // slot.
        EXPECT_EQ(faves.touchedFaveIndex(), -1);
    }
    // setFaveTextText writes the slot's label, which is read back with curText.
    faves.setFaveTextText(2, "carol");
    EXPECT_EQ(faves.faveLabel(2)->curText(), "carol");
}

} // namespace
