#include "Classes/Services/ViewAnimation.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace ViewAnimation {

void animate(QObject* owner, int milliseconds, QEasingCurve::Type curve, std::function<void(double)> step,
             std::function<void()> done) {
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [step = std::move(step)](const QVariant& value) { step(value.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, owner, [done = std::move(done)] {
        if (done) {
            done();
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QRect scaledFrame(const QRect& home, double scale) {
    const QSize size(std::max(1, int(home.width() * scale)), std::max(1, int(home.height() * scale)));
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(home.center());
    return frame;
}

QGraphicsOpacityEffect* opacityOf(QWidget* view) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(1.0);
        view->setGraphicsEffect(effect);
    }
    return effect;
}

} // namespace ViewAnimation
