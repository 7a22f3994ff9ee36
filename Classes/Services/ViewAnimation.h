#pragma once

#include <QtCore/QEasingCurve>
#include <QtCore/QRect>

#include <functional>

class QGraphicsOpacityEffect;
class QObject;
class QWidget;

// The screens' view animations: a progress from 0 to 1 over a time with a curve, frames scaled
// about a centre, and a view's opacity effect. Main thread.
namespace ViewAnimation {

// Calls step with the progress (0 to 1) as the animation runs, then done when it has run to its
// end. The animation belongs to the owner and ends with it (then done is not called).
void animate(QObject* owner, int milliseconds, QEasingCurve::Type curve, std::function<void(double)> step,
             std::function<void()> done);
// The home frame scaled about its centre (0.01: shrunk to a point, 1: the home frame).
QRect scaledFrame(const QRect& home, double scale);
// The view's opacity effect, made on first use. Only for views that hold no views with effects
// of their own (Qt cannot draw nested effects); FadeCover serves the others.
QGraphicsOpacityEffect* opacityOf(QWidget* view);

} // namespace ViewAnimation
