#pragma once

#include <QtCore/QEasingCurve>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>

#include <functional>

class QAbstractAnimation;
class QGraphicsOpacityEffect;
class QWidget;

// Scale and alpha of a widget, which Qt widgets lack: the scale is applied to the widget's
// geometry about its centre (from the geometry it had at scale 1), the alpha through an opacity
// effect. One per widget, a child of it; animations run as property animations.
class ScaleAnimation : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale WRITE setScale)
    Q_PROPERTY(qreal alpha READ alpha WRITE setAlpha)
public:
    // The widget's own, made on first use.
    static ScaleAnimation* of(QWidget* widget);

    qreal scale() const { return scaleValue; }
    void setScale(qreal scale);
    qreal alpha() const { return alphaValue; }
    void setAlpha(qreal alpha);

    // Animates scale and alpha to the values over the time; `finished` runs when the animation
    // ends by itself (not when a later one replaces it). A running animation is stopped first.
    void animate(qreal toScale, qreal toAlpha, int milliseconds, const QEasingCurve& curve,
                 std::function<void()> finished = {});
    // Stops a running animation where it is.
    void stop();
    bool isRunning() const;
    // The running animation, if any.
    QAbstractAnimation* runningAnimation() const;
    // Counts the animations started, for the widget's users to tell a new one from the old.
    int startedCount() const { return started; }

private:
    explicit ScaleAnimation(QWidget* widget);

    QWidget* target;
    QRect baseGeometry;
    qreal scaleValue = 1.0;
    qreal alphaValue = 1.0;
    QGraphicsOpacityEffect* opacity = nullptr;
    QPointer<QAbstractAnimation> running;
    int started = 0;
};
