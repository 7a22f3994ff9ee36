#pragma once

#include <QtWidgets/QDialog>

class AUAudioController;
class QSlider;

// The talk screen's output volume: a small window-modal dialog with one slider for the gain of
// the voice players (0 to 200 per cent of their natural level), applied as it moves and kept in
// the settings store by the audio controller. Main thread.
class AudioVolumeDialog : public QDialog {
    Q_OBJECT
public:
    AudioVolumeDialog(AUAudioController* audioController, QWidget* parent);

    QSlider* volumeSlider() const { return slider; }

private:
    AUAudioController* audio;
    QSlider* slider = nullptr;
};
