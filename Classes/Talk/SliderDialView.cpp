/*
 * Builds the tuning dial from a tiled SliderScrollView strip, a gradient overlay and two end
 * buttons, and acts as the strip's delegate. As the strip scrolls, its offset is counted against
 * currentStep in steps of sliderSteps points, and whole steps go to the dial's delegate. When
 * motion ends, the strip jumps back to its middle tile so it never runs out. Locking disables the
 * strip's scrolling and slides the buttons away; unlocking fades them back in. Each button reports
 * a 2 s hold and a double click.
 */
#include "Classes/Talk/SliderDialView.h"

#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

#include <cmath>

namespace {
constexpr int imageCount = 7;
constexpr int buttonLongPressMilliseconds = 2000;
// The length of the platform's default view animation, and the width of the screen the
// buttons slide off.
constexpr int defaultAnimationMilliseconds = 200;
constexpr int screenWidth = 320;

QPixmap image(const char* name) { return QPixmap(QStringLiteral(":/Images/") + QString::fromLatin1(name)); }
} // namespace

SliderEndButton::SliderEndButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void SliderEndButton::setImage(const QPixmap& value) {
    image = value;
    update();
}

void SliderEndButton::paintEvent(QPaintEvent*) {
    // The same image in every state: no highlight, no disabled look.
    QPainter painter(this);
    painter.drawPixmap(rect(), image);
}

void SliderEndButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // QWidget's default double-click handling makes a press, which starts the long-press timer, so
    // the repeat is emitted after it and buttonRepeated can stop that timer.
    QAbstractButton::mouseDoubleClickEvent(event);
    emit repeatedPress();
}

SliderDialView::SliderDialView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    const QPixmap slider = image("slider.png");
    const QPixmap recessLeft = image("recess_lt_pub.png");
    // Sizes are in device-independent points, so a high-resolution image gives the same layout.
    sliderWidthValue = int(slider.width() / slider.devicePixelRatio());
    sliderHeightValue = int(slider.height() / slider.devicePixelRatio());
    const int W = sliderWidthValue;
    const int H = sliderHeightValue;

    scrollViewValue = new SliderScrollView(this);
    scrollViewValue->setGeometry((frame.width() - W) / 2, (frame.height() - H) / 2, W, H);
    scrollViewValue->setTiles(slider, imageCount);
    scrollViewValue->setContentWidth(imageCount * W);
    // The content is seven tiles and the view one tile wide, so the offset runs from 0 to 6 W, and
    // starting at 3 W leaves three tiles of travel each way. With W = 100 that is 0 to 600,
    // starting at 300, where currentStep also starts.
    scrollViewValue->setContentOffset(3 * W);
    scrollViewValue->setDialScrollDelegate(this);
    currentStepValue = 3 * W;

    gradient = new QLabel(this);
    gradient->setPixmap(image("slider_gradient.png"));
    gradient->setScaledContents(true);
    gradient->setStyleSheet(QStringLiteral("background: transparent;"));
    gradient->setGeometry(scrollViewValue->geometry());
    // It shades the ridges only; touches go through to the strip.
    gradient->setAttribute(Qt::WA_TransparentForMouseEvents);

    const int Bw = int(recessLeft.width() / recessLeft.devicePixelRatio());
    const int Bh = int(recessLeft.height() / recessLeft.devicePixelRatio());
    const int y = (frame.height() - Bh) / 2;
    // The left button ends where the strip begins, and the right one begins where the strip ends.
    // With a frame 320 wide, W = 200 and Bw = 40, the left button is at x 20 and the right at x
    // 260.
    ltButtonFrameValue = QRect(frame.width() / 2 - W / 2 - Bw, y, Bw, Bh);
    rtButtonFrameValue = QRect(frame.width() / 2 + W / 2, y, Bw, Bh);
    leftButtonValue = new SliderEndButton(this);
    leftButtonValue->setImage(recessLeft);
    leftButtonValue->setGeometry(ltButtonFrameValue);
    rightButtonValue = new SliderEndButton(this);
    rightButtonValue->setImage(image("recess_rt_pub.png"));
    rightButtonValue->setGeometry(rtButtonFrameValue);

    connect(leftButtonValue, &QAbstractButton::pressed, this, [this] { buttonDown(ltbuttonTimer, true); });
    connect(leftButtonValue, &QAbstractButton::released, this, [this] { ltbuttonTimer.stop(); });
    connect(leftButtonValue, &SliderEndButton::repeatedPress, this, [this] { buttonRepeated(ltbuttonTimer, true); });
    connect(rightButtonValue, &QAbstractButton::pressed, this, [this] { buttonDown(rtbuttonTimer, false); });
    connect(rightButtonValue, &QAbstractButton::released, this, [this] { rtbuttonTimer.stop(); });
    connect(rightButtonValue, &SliderEndButton::repeatedPress, this, [this] { buttonRepeated(rtbuttonTimer, false); });
}

// The QWidget base deletes the strip only after this part of the object is gone, so the strip must
// stop calling back into it first.
SliderDialView::~SliderDialView() { scrollViewValue->setDialScrollDelegate(nullptr); }

void SliderDialView::setDelegate(SliderDialViewDelegate* value) {
    // The old receiver is told only when a drag is in progress and the receiver really changes.
    if (touchStateDownValue && delegateValue && delegateValue != value) {
        delegateValue->sliderTouchCanceled();
    }
    delegateValue = value;
}

void SliderDialView::scrollViewDidScroll() {
    const double x = scrollViewValue->contentOffset();
    const std::int32_t c = currentStepValue;
    const std::int32_t s = sliderStepsValue;
    if (s <= 0) {
        return;
    }
    // d is the distance in whole points from the last counted step; less than one step reports
    // nothing. With s = 6, c = 300 and x = 313.7, d is 13 and the report is trunc(-13.7 / 6) = -2.
    // currentStep becomes 300 + 13 - 1 = 312, and the leftover 1.7 points count towards the next
    // step.
    const auto d = static_cast<std::int32_t>(std::trunc(x - c));
    if (std::abs(d) < s) {
        return;
    }
    if (delegateValue) {
        delegateValue->sliderOffsetChange(static_cast<std::int32_t>(std::trunc((c - x) / s)));
    }
    // C++'s remainder takes the sign of the dividend, as the count needs.
    currentStepValue = c + d - (d % s);
}

void SliderDialView::scrollViewWillBeginDragging() {
    touchStateDownValue = true;
    if (delegateValue) {
        delegateValue->sliderTouchDown();
    }
}

void SliderDialView::scrollViewDidEndDragging(bool willDecelerate) {
    touchStateDownValue = false;
    // A coasting strip is recentred when it comes to rest, in scrollViewDidEndDecelerating.
    if (willDecelerate) {
        return;
    }
    if (delegateValue) {
        delegateValue->sliderTouchUp();
    }
    recenter();
}

void SliderDialView::scrollViewDidEndDecelerating() {
    if (delegateValue) {
        delegateValue->sliderRotationStopped();
    }
    recenter();
}

void SliderDialView::scrollViewDidEndScrollingAnimation() { scrollViewDidEndDecelerating(); }

void SliderDialView::recenter() {
    const int W = sliderWidthValue;
    if (W <= 0) {
        return;
    }
    const int x = static_cast<int>(scrollViewValue->contentOffset());
    // Tiles repeat every W points, so keeping the offset's place within a tile makes the jump
    // invisible. With W = 100, an offset of 537 becomes 337.
    const int offset = 3 * W + x % W;
    // The jump lands exactly on the counted step, so it reports nothing; the fraction of a
    // step not yet reported is dropped.
    currentStepValue = offset;
    scrollViewValue->setContentOffset(offset);
    scrollViewValue->setContentWidth(imageCount * W);
}

void SliderDialView::animateToOffset(std::int32_t steps) {
    const double x = scrollViewValue->contentOffset();
    const std::int32_t s = sliderStepsValue;
    if (s <= 0) {
        return;
    }
    const int W = sliderWidthValue;
    // t is the target offset; positive steps lower it, matching the sign reported as the strip
    // moves. Steps beyond the 0 to 6 W range are reported at once and t is clamped. With W = 100,
    // s = 6, x = 300 and steps = -60, t is 660, -10 is reported now, and the move to 600 reports
    // the other -50.
    auto t = static_cast<std::int64_t>(std::trunc(x - double(steps) * s));
    if (t > 6 * W) {
        const std::int64_t over = 6 * W - t;
        // Past the top end the count is rounded towards minus infinity, so a partial step counts
        // as a whole one: an overshoot of -3 gives -1.
        std::int64_t q = over / s;
        if (over % s != 0) {
            q -= 1;
        }
        if (delegateValue) {
            delegateValue->sliderOffsetChange(static_cast<std::int32_t>(q));
        }
        t = 6 * W;
    }
    if (t < 0) {
        // Past the bottom end the count truncates towards zero: t = -64 with s = 6 reports 10.
        const std::int64_t q = (0 - t) / s;
        if (delegateValue) {
            delegateValue->sliderOffsetChange(static_cast<std::int32_t>(q));
        }
        t = 0;
    }
    scrollViewValue->setContentOffset(double(t), true);
}

bool SliderDialView::locked() const { return !scrollViewValue->isScrollEnabled(); }

void SliderDialView::setLocked(bool value) {
    if (scrollViewValue->isScrollEnabled() == !value) {
        return;
    }
    // Disabling scrolling mid-drag makes the strip end the drag, which calls
    // scrollViewDidEndDragging before the buttons start to move.
    scrollViewValue->setScrollEnabled(!value);
    if (lockAnimation) {
        lockAnimation->stop();
        lockAnimation->deleteLater();
    }
    auto* group = new QParallelAnimationGroup(this);
    if (value) {
        // The buttons slide off the screen's two sides.
        const std::pair<SliderEndButton*, int> moves[] = {{leftButtonValue, -leftButtonValue->width()},
                                                          {rightButtonValue, screenWidth}};
        for (const auto& [button, x] : moves) {
            auto* move = new QPropertyAnimation(button, "pos", group);
            move->setDuration(defaultAnimationMilliseconds);
            move->setEndValue(QPoint(x, button->y()));
            group->addAnimation(move);
        }
    } else {
        // The buttons come back home, fading in.
        for (auto [button, home] : {std::pair{leftButtonValue, ltButtonFrameValue},
                                    std::pair{rightButtonValue, rtButtonFrameValue}}) {
            // Each button is put back at its home frame, wherever a slide left it. It then fades
            // in over 200 ms through a new opacity effect, which replaces any earlier one.
            button->setGeometry(home);
            auto* effect = new QGraphicsOpacityEffect(button);
            effect->setOpacity(0.0);
            button->setGraphicsEffect(effect);
            auto* fade = new QPropertyAnimation(effect, "opacity", group);
            fade->setDuration(defaultAnimationMilliseconds);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            group->addAnimation(fade);
        }
    }
    lockAnimation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void SliderDialView::switchToPublic() { setLocked(publicLockedValue); }

void SliderDialView::switchToWhisper() { setLocked(false); }

void SliderDialView::sliderScrollViewLongPressed() {
    publicLockedValue = !publicLockedValue;
    setLocked(publicLockedValue);
}

void SliderDialView::buttonDown(ViewTimer& timer, bool left) {
    timer.start(buttonLongPressMilliseconds, false, [this, left] {
        if (!delegateValue) {
            return;
        }
        if (left) {
            delegateValue->sliderLeftButtonLongPressed(this);
        } else {
            delegateValue->sliderRightButtonLongPressed(this);
        }
    });
}

void SliderDialView::buttonRepeated(ViewTimer& timer, bool left) {
    // Stopping the timer keeps the hold that begins with the second press from also counting as a
    // long press.
    timer.stop();
    if (!delegateValue) {
        return;
    }
    if (left) {
        delegateValue->sliderLeftButtonTapped(this);
    } else {
        delegateValue->sliderRightButtonTapped(this);
    }
}
