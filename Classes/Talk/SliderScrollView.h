#pragma once

#include "Classes/Services/ViewTimer.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QVariantAnimation;

// What the strip tells the dial that owns it, in the order a scroll view tells its delegate.
class SliderScrollViewDelegate {
public:
    virtual ~SliderScrollViewDelegate() = default;
    // A touch rested on the strip for 2.0 s.
    virtual void sliderScrollViewLongPressed() = 0;
    // The offset changed (by a drag, coasting or an animation).
    virtual void scrollViewDidScroll() = 0;
    virtual void scrollViewWillBeginDragging() = 0;
    virtual void scrollViewDidEndDragging(bool willDecelerate) = 0;
    virtual void scrollViewDidEndDecelerating() = 0;
    virtual void scrollViewDidEndScrollingAnimation() = 0;
};

// The dial's strip: a window of its own width onto a row of ridge images, moved by its
// horizontal content offset. A drag moves the offset with the pointer; a fast release coasts on
// with strong deceleration; the offset never leaves the content (no bounce). A press that
// rests for 2.0 s is a long press. Main thread.
class SliderScrollView : public QWidget {
    Q_OBJECT
public:
    explicit SliderScrollView(QWidget* parent = nullptr);
    ~SliderScrollView() override;

    SliderScrollViewDelegate* dialScrollDelegate() const { return delegateValue; }
    void setDialScrollDelegate(SliderScrollViewDelegate* value) { delegateValue = value; }

    // The image repeated side by side, `count` copies from x = 0.
    void setTiles(const QPixmap& image, int count);

    double contentOffset() const { return offset; }
    // Moves the content at once, or with the scroll animation (reported when it ends).
    void setContentOffset(double x, bool animated = false);
    int contentWidth() const { return contentWidthValue; }
    void setContentWidth(int value) { contentWidthValue = value; }

    bool isScrollEnabled() const { return scrollEnabled; }
    void setScrollEnabled(bool value);

    bool isDragging() const { return dragging; }
    bool isDecelerating() const;
    bool isAnimating() const;

    // Ends the pointer's touch without a release (another window took the pointer).
    void cancelTouch();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setOffsetReporting(double x);
    // Moves the offset to the target, reporting each step, then tells the delegate it ended.
    QVariantAnimation* animateOffset(double target, int milliseconds, QEasingCurve::Type curve,
                                     void (SliderScrollViewDelegate::*ended)());
    void stopMotion();
    double clamped(double x) const;
    void longPressFired();

    SliderScrollViewDelegate* delegateValue = nullptr;
    ViewTimer longPressTimer;
    QPixmap tile;
    int tileCount = 0;
    double offset = 0;
    int contentWidthValue = 0;
    bool scrollEnabled = true;

    bool touching = false;
    bool dragging = false;
    double touchStartX = 0;
    double touchStartOffset = 0;
    // The last two pointer positions with their time stamps, for the release speed.
    double lastX = 0;
    quint64 lastTime = 0;
    double velocity = 0; // points per millisecond, in offset direction

    QPointer<QVariantAnimation> deceleration;
    QPointer<QVariantAnimation> scrollAnimation;
};
