#include "Classes/Talk/TextAnimation.h"

#include "Classes/Services/PlainTextLabels.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Talk/ScaleAnimation.h"

#include <QtWidgets/QLabel>

namespace TextAnimation {

// Both show outside text (names, topics) as well as the app's own, bounded as any shown text.
void fadeInText(QLabel* label, const QString& text) {
    const QString shown = shownText(text);
    if (label->text() == shown) {
        return;
    }
    PlainTextLabels::plain(label)->setText(shown);
    ScaleAnimation* animation = ScaleAnimation::of(label);
    animation->stop();
    animation->setAlpha(0.0);
    animation->setScale(0.01);
    animation->animate(1.0, 1.0, 500, QEasingCurve::InOutQuad);
}

void bounceTextForce(QLabel* label, const QString& text, bool force) {
    const QString shown = shownText(text);
    if (!force && label->text() == shown) {
        return;
    }
    PlainTextLabels::plain(label)->setText(shown);
    ScaleAnimation* animation = ScaleAnimation::of(label);
    const qreal alpha = animation->alpha();
    animation->animate(1.1, alpha, 100, QEasingCurve::OutQuad,
                       [animation, alpha]() { animation->animate(1.0, alpha, 100, QEasingCurve::OutQuad); });
}

} // namespace TextAnimation
