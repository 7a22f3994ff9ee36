/*
 * Gives a widget a scale and an alpha that Qt's property animations can drive. setScale resizes
 * the widget's geometry about its centre, setAlpha drives an opacity effect, and animate runs both
 * properties together in one parallel group. Only the latest group is held in `running`, so
 * starting another or calling stop cancels it without its finished callback.
 */
#include "Classes/Talk/ScaleAnimation.h"

#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

ScaleAnimation* ScaleAnimation::of(QWidget* widget) {
    if (auto* existing = widget->findChild<ScaleAnimation*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new ScaleAnimation(widget);
}

ScaleAnimation::ScaleAnimation(QWidget* widget) : QObject(widget), target(widget) {}

void ScaleAnimation::setScale(qreal scale) {
    // The base geometry is captured only while the scale is 1, so geometry set on the widget while
    // it is scaled is overwritten by the next setScale.
    if (qFuzzyCompare(scaleValue, 1.0)) {
        baseGeometry = target->geometry();
    }
    scaleValue = scale;
    const QPointF centre = QRectF(baseGeometry).center();
    // For a base of QRect(0, 0, 100, 40) at scale 0.5, the centre is (50, 20) and the size 50x20,
    // giving QRect(25, 10, 50, 20).
    const QSizeF size = QSizeF(baseGeometry.size()) * scale;
    if (qFuzzyCompare(scale, 1.0)) {
        target->setGeometry(baseGeometry);
    } else {
        target->setGeometry(QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                                   size.height())
                                .toRect());
    }
}

void ScaleAnimation::setAlpha(qreal alpha) {
    alphaValue = alpha;
    // The effect is made only once alpha leaves 1, and stays installed after that.
    if (!opacity) {
        if (qFuzzyCompare(alpha, 1.0)) {
            return;
        }
        opacity = new QGraphicsOpacityEffect(target);
        target->setGraphicsEffect(opacity);
    }
    opacity->setOpacity(alpha);
}

void ScaleAnimation::animate(qreal toScale, qreal toAlpha, int milliseconds, const QEasingCurve& curve,
                             std::function<void()> finished) {
    stop();
    auto* group = new QParallelAnimationGroup(this);
    for (const auto& [name, to] : {std::pair<const char*, qreal>{"scale", toScale}, {"alpha", toAlpha}}) {
        // With no start value set, each animation starts from the current scale or alpha, read
        // through the Q_PROPERTY.
        auto* animation = new QPropertyAnimation(this, name, group);
        animation->setDuration(milliseconds);
        animation->setEasingCurve(curve);
        animation->setEndValue(to);
        group->addAnimation(animation);
    }
    connect(group, &QAbstractAnimation::finished, this, [this, group, finished = std::move(finished)]() {
        if (running == group) {
            running = nullptr;
        }
        group->deleteLater();
        if (finished) {
            finished();
        }
    });
    running = group;
    ++started;
    group->start();
}

void ScaleAnimation::stop() {
    if (QAbstractAnimation* animation = running) {
        running = nullptr;
        // Disconnect first so that its end step does not run for a replaced animation.
        animation->disconnect(this);
        animation->stop();
        animation->deleteLater();
    }
}

bool ScaleAnimation::isRunning() const { return running && running->state() == QAbstractAnimation::Running; }

QAbstractAnimation* ScaleAnimation::runningAnimation() const { return running; }
