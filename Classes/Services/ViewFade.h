#pragma once

#include <QtCore/QtGlobal>

#include <functional>

class QPropertyAnimation;
class QWidget;

// Opacity fades of overlays and progress views, at the length the app uses for every view
// animation.
namespace ViewFade {

inline constexpr int defaultLengthMs = 200;

// Animates the view's opacity from one value to the other and calls `done` (if any) when the
// animation has run to its end; a fade that is stopped, or whose view goes, never calls it.
// The animation belongs to the view and deletes itself when it stops.
QPropertyAnimation* fade(QWidget* view, qreal from, qreal to, std::function<void()> done);

} // namespace ViewFade
