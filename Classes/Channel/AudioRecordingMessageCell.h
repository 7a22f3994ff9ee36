#pragma once

#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Channel/SelectableMessageCell.h"
#include "Classes/Services/ViewTimer.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <memory>

class AlertView;
class QAbstractButton;
class QLabel;
class QSlider;
namespace Ui {
class AudioRecordingMessageCell;
}

// The message log's cell of a recorded whisper: a play/pause button, the position in minutes
// and seconds and a progress bar. While its row is expanded it owns the recording playback
// (it is the coordinator's delegate); a pause resumes where it stopped. Main thread.
class AudioRecordingMessageCell : public QWidget, public ModalAudioControllerDelegate, public SelectableMessageCell {
    Q_OBJECT
public:
    enum class Status { stopped, willPlay, playing, paused };

    // The longest recording the cell counts: a day, far beyond any recorded whisper, and small
    // enough that its milliseconds fit the slider and the start offset.
    static constexpr int MaximumDurationSeconds = 24 * 60 * 60;

    explicit AudioRecordingMessageCell(QWidget* parent = nullptr);
    ~AudioRecordingMessageCell() override;

    void setRecordingId(std::uint32_t value) { recordingIdValue = value; }
    std::uint32_t recordingId() const { return recordingIdValue; }
    // Whole seconds, taken within 0 to MaximumDurationSeconds; the marker goes back to the
    // start.
    void setDuration(int seconds);
    int duration() const { return durationValue; }
    void setModalAudioController(ModalAudioController* value) { coordinator = value; }
    ModalAudioController* modalAudioController() const { return coordinator; }
    // The row expands (the cell takes over the playback) or collapses (it ends it).
    void setSelectedCell(bool selected) override;

    void playPausePressed();
    void sliderChanged() {}
    void sliderReleased() {}

    Status status() const { return statusValue; }
    float currentMarker() const { return currentMarkerValue; }
    bool paused() const { return pausedValue; }
    QLabel* titleLabel() const;
    QLabel* subtitleLabel() const;
    QLabel* playTimeLabel() const;
    QAbstractButton* playPauseButton() const;
    QSlider* slider() const;
    // The failure alert on screen, if any.
    AlertView* failureAlert() const { return alert; }

    // The coordinator's reports.
    void modalAudioDidStartFromSource(std::uint64_t sourceId) override;
    void modalAudioDidStop() override;
    void modalAudioPlaybackFailedWithError(int error) override;

private:
    void updateButtonImage();
    void updateMarker(bool animate);
    void playbackStarted();
    void playbackTimerFired();
    void delayTimerFired();
    void setButtonImage(const QString& name);
    void showPlayer(bool shown);

    std::unique_ptr<Ui::AudioRecordingMessageCell> ui;
    Status statusValue = Status::stopped;
    std::uint32_t recordingIdValue = 0;
    int durationValue = 0;
    float currentMarkerValue = 0;
    bool pausedValue = false;
    ViewTimer playbackTimer;
    ViewTimer delayTimer;
    QPointer<ModalAudioController> coordinator;
    QPointer<AlertView> alert;
};
