#include "Classes/Services/ViewFade.h"

#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

namespace ViewFade {

QPropertyAnimation* fade(QWidget* view, qreal from, qreal to, std::function<void()> done) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    auto* animation = new QPropertyAnimation(effect, "opacity", view);
    animation->setDuration(defaultLengthMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    if (done) {
        QObject::connect(animation, &QPropertyAnimation::finished, view, std::move(done));
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace ViewFade
