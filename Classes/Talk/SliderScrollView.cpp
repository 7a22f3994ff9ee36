/*
 * Implements the dial's strip: a widget that paints a row of tiles shifted left by a content
 * offset and lets a mouse drag move that offset, from 0 to the content width minus the view width.
 * Every change of offset is reported to the delegate, as are the start and end of a drag and the
 * end of coasting or of an animated move. A quick release coasts on through a short animation, and
 * a still 2 s hold reports a long press. stopMotion stops the coasting and animated-move
 * animations together.
 */
#include "Classes/Talk/SliderScrollView.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int longPressMilliseconds = 2000;
constexpr int scrollAnimationMilliseconds = 300;
// Coasting: only a release within this time of the last move, faster than the threshold, coasts;
// it runs on for a short distance and time (a fast deceleration rate).
constexpr quint64 coastWindowMilliseconds = 80;
constexpr double coastMinimumSpeed = 0.3;   // points per millisecond
// With a release speed of 0.5 points per millisecond, the strip coasts 60 points further over 400
// ms.
constexpr double coastDistanceFactor = 120; // points per (point per millisecond)
constexpr int coastMilliseconds = 400;
} // namespace

SliderScrollView::SliderScrollView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_AcceptTouchEvents);
}

SliderScrollView::~SliderScrollView() { stopMotion(); }

void SliderScrollView::setTiles(const QPixmap& image, int count) {
    tile = image;
    tileCount = count;
    update();
}

double SliderScrollView::clamped(double x) const {
    return std::clamp(x, 0.0, std::max(0.0, double(contentWidthValue - width())));
}

void SliderScrollView::setOffsetReporting(double x) {
    // An unchanged offset neither repaints nor reports, so the delegate hears only real moves.
    if (x == offset) {
        return;
    }
    offset = x;
    update();
    if (delegateValue) {
        delegateValue->scrollViewDidScroll();
    }
}

void SliderScrollView::setContentOffset(double x, bool animated) {
    // An offset set here replaces any coasting or animated move, and it is not clamped.
    stopMotion();
    if (!animated) {
        setOffsetReporting(x);
        return;
    }
    scrollAnimation = animateOffset(x, scrollAnimationMilliseconds, QEasingCurve::InOutQuad,
                                    &SliderScrollViewDelegate::scrollViewDidEndScrollingAnimation);
}

QVariantAnimation* SliderScrollView::animateOffset(double target, int milliseconds, QEasingCurve::Type curve,
                                                   void (SliderScrollViewDelegate::*ended)()) {
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(offset);
    animation->setEndValue(target);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOffsetReporting(value.toDouble()); });
    // This is the only place the delegate hears that motion ended; stopMotion disconnects it, so a
    // stopped motion reports no end.
    connect(animation, &QVariantAnimation::finished, this, [this, animation, ended] {
        animation->deleteLater();
        if (delegateValue) {
            (delegateValue->*ended)();
        }
    });
    animation->start();
    return animation;
}

bool SliderScrollView::isDecelerating() const { return deceleration && deceleration->state() == QAbstractAnimation::Running; }

bool SliderScrollView::isAnimating() const {
    return scrollAnimation && scrollAnimation->state() == QAbstractAnimation::Running;
}

void SliderScrollView::stopMotion() {
    for (QVariantAnimation* animation : {deceleration.data(), scrollAnimation.data()}) {
        if (animation) {
            // Disconnecting first keeps a stopped animation from reporting its end. The pointers
            // are QPointers and read null once the deletion runs.
            animation->disconnect(this);
            animation->stop();
            animation->deleteLater();
        }
    }
}

void SliderScrollView::setScrollEnabled(bool value) {
    scrollEnabled = value;
    if (!value && dragging) {
        // A drag in progress ends where it is.
        dragging = false;
        touching = false;
        if (delegateValue) {
            delegateValue->scrollViewDidEndDragging(false);
        }
    }
}

void SliderScrollView::paintEvent(QPaintEvent*) {
    if (tile.isNull()) {
        return;
    }
    QPainter painter(this);
    // Tiles are laid out at their width in points. With tiles 100 wide and an offset of 250, tile
    // 3 is drawn at x 50.
    const int tileWidth = tile.width() / std::max(1.0, tile.devicePixelRatio());
    for (int index = 0; index < tileCount; ++index) {
        painter.drawPixmap(QPointF(index * tileWidth - offset, 0), tile);
    }
}

void SliderScrollView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Any move event or release stops this timer, so only a still 2 s hold fires it.
    longPressTimer.start(longPressMilliseconds, false, [this] { longPressFired(); });
    // A touch stops a strip that is coasting.
    if (isDecelerating()) {
        stopMotion();
    }
    touching = true;
    dragging = false;
    touchStartX = event->position().x();
    touchStartOffset = offset;
    lastX = touchStartX;
    lastTime = event->timestamp();
    velocity = 0;
    event->accept();
}

void SliderScrollView::mouseMoveEvent(QMouseEvent* event) {
    longPressTimer.stop();
    if (!touching || !scrollEnabled) {
        return;
    }
    const double x = event->position().x();
    if (!dragging) {
        if (x == touchStartX) {
            return;
        }
        dragging = true;
        if (delegateValue) {
            delegateValue->scrollViewWillBeginDragging();
        }
        // The delegate's handler may end the drag at once, for example by disabling scrolling, in
        // which case this move is dropped.
        if (!dragging) {
            return;
        }
    }
    const quint64 time = event->timestamp();
    if (time > lastTime) {
        // Velocity is in points per millisecond, positive when the finger moves left and the
        // offset grows. An event with the same timestamp keeps the last value, which avoids a
        // division by zero.
        velocity = (lastX - x) / double(time - lastTime);
    }
    lastX = x;
    lastTime = time;
    // The offset follows the finger from where the touch began: dragging 30 points left from an
    // offset of 300 gives 330.
    setOffsetReporting(clamped(touchStartOffset + (touchStartX - x)));
}

void SliderScrollView::mouseReleaseEvent(QMouseEvent* event) {
    longPressTimer.stop();
    if (event->button() != Qt::LeftButton || !touching) {
        return;
    }
    touching = false;
    if (!dragging) {
        return;
    }
    dragging = false;
    // Only a release within 80 ms of the last move can coast; a finger that stopped before lifting
    // does not.
    const bool recent = event->timestamp() >= lastTime && event->timestamp() - lastTime <= coastWindowMilliseconds;
    const double target = clamped(offset + velocity * coastDistanceFactor);
    // At an end of the range the clamp makes the target equal the offset, so the strip does not
    // coast there. The delegate is told before coasting starts, so it can wait for the end.
    const bool coasts = recent && std::abs(velocity) >= coastMinimumSpeed && target != offset;
    if (delegateValue) {
        delegateValue->scrollViewDidEndDragging(coasts);
    }
    if (!coasts) {
        return;
    }
    deceleration = animateOffset(target, coastMilliseconds, QEasingCurve::OutCubic,
                                 &SliderScrollViewDelegate::scrollViewDidEndDecelerating);
}

void SliderScrollView::cancelTouch() {
    longPressTimer.stop();
    if (!touching) {
        return;
    }
    touching = false;
    // A touch that never moved ends silently; only a drag is reported, as not coasting.
    if (dragging) {
        dragging = false;
        if (delegateValue) {
            delegateValue->scrollViewDidEndDragging(false);
        }
    }
}

bool SliderScrollView::event(QEvent* event) {
    if (event->type() == QEvent::TouchCancel || event->type() == QEvent::UngrabMouse) {
        cancelTouch();
        return true;
    }
    return QWidget::event(event);
}

void SliderScrollView::longPressFired() {
    if (delegateValue) {
        delegateValue->sliderScrollViewLongPressed();
    }
}
