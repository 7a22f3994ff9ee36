#pragma once

#include <QtCore/QRect>
#include <QtWidgets/QWidget>

class QLabel;

// The pair of level bars that grow up and down from a centre gap with the audio level: two
// 300 x 48 clipping windows, each with a 300 x 96 image of twelve 8-point bars sliding inside.
// Mode 0 whisper (amber), 1 public (green), 2 friends whisper. Main thread.
class AudioBarsView : public QWidget {
    Q_OBJECT
public:
    // initWithFrameMode.
    AudioBarsView(const QRect& frame, int mode, QWidget* parent = nullptr);

    // Level 0.0 to 1.0, in twelve steps of 8 points; no animation.
    void setAudioLevel(float level);

    QWidget* audioTopBarsLayer() const { return topWindow; }
    QWidget* audioBottomBarsLayer() const { return bottomWindow; }
    QLabel* audioTopBarsImageLayer() const { return topImage; }
    QLabel* audioBottomBarsImageLayer() const { return bottomImage; }

private:
    QWidget* topWindow = nullptr;
    QWidget* bottomWindow = nullptr;
    QLabel* topImage = nullptr;
    QLabel* bottomImage = nullptr;
};
