#pragma once

#include <QtCore/QString>

class QLabel;

// Two text-change animations for any label: a fade-in from a point and a short bounce.
namespace TextAnimation {

// Sets the text and grows the label from scale 0.01 and alpha 0 to its size in 0.5 s; nothing
// when the label already shows the text.
void fadeInText(QLabel* label, const QString& text);
// Sets the text and bounces the label: to scale 1.1 in 0.1 s (ease-out), then back in 0.1 s.
// Without force nothing happens when the label already shows the text.
void bounceTextForce(QLabel* label, const QString& text, bool force);
inline void bounceText(QLabel* label, const QString& text) { bounceTextForce(label, text, false); }

} // namespace TextAnimation
