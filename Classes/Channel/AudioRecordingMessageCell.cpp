#include "Classes/Channel/AudioRecordingMessageCell.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/PlainTextLabels.h"
#include "Classes/Services/StringTable.h"

#include "ui_AudioRecordingMessageCell.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

#include <algorithm>

namespace {
const QString table = QStringLiteral("AudioRecordingMessageCell");
constexpr int playbackTimerMilliseconds = 200;
constexpr int delayMilliseconds = 1000;
// The slider counts in milliseconds, so that it moves smoothly between whole seconds.
constexpr int sliderScale = 1000;
} // namespace

AudioRecordingMessageCell::AudioRecordingMessageCell(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::AudioRecordingMessageCell>()) {
    ui->setupUi(this);
    // The message's text and date, as typed.
    PlainTextLabels::plain(ui->titleLabel);
    PlainTextLabels::plain(ui->subtitleLabel);
    ui->slider->setRange(0, 0);
    connect(ui->playPauseButton, &QAbstractButton::clicked, this, &AudioRecordingMessageCell::playPausePressed);
    connect(ui->slider, &QSlider::valueChanged, this, &AudioRecordingMessageCell::sliderChanged);
    connect(ui->slider, &QSlider::sliderReleased, this, &AudioRecordingMessageCell::sliderReleased);
    setButtonImage(QStringLiteral("PlayButtonImage.png"));
    updateMarker(false);
    showPlayer(false);
}

// Collapsed, the row shows the title on one line and the date, as the other rows do; expanded,
// the whole title and the player under it.
void AudioRecordingMessageCell::showPlayer(bool shown) {
    ui->titleLabel->setWordWrap(shown);
    for (QWidget* part : {static_cast<QWidget*>(ui->playPauseButton), static_cast<QWidget*>(ui->slider),
                          static_cast<QWidget*>(ui->playTimeLabel)}) {
        part->setVisible(shown);
    }
}

AudioRecordingMessageCell::~AudioRecordingMessageCell() {
    // A cell that goes while it owns the playback gives it up.
    if (coordinator && coordinator->delegate() == this) {
        coordinator->setDelegate(nullptr);
    }
}

QLabel* AudioRecordingMessageCell::titleLabel() const { return ui->titleLabel; }
QLabel* AudioRecordingMessageCell::subtitleLabel() const { return ui->subtitleLabel; }
QLabel* AudioRecordingMessageCell::playTimeLabel() const { return ui->playTimeLabel; }
QAbstractButton* AudioRecordingMessageCell::playPauseButton() const { return ui->playPauseButton; }
QSlider* AudioRecordingMessageCell::slider() const { return ui->slider; }

void AudioRecordingMessageCell::setButtonImage(const QString& name) {
    ui->playPauseButton->setIcon(QIcon(QPixmap(QStringLiteral(":/Images/") + name)));
    ui->playPauseButton->setProperty("imageName", name);
}

void AudioRecordingMessageCell::setDuration(int seconds) {
    // Within the range the slider and the start offsets (milliseconds in an int) can count.
    seconds = std::clamp(seconds, 0, MaximumDurationSeconds);
    durationValue = seconds;
    currentMarkerValue = 0;
    ui->slider->setMaximum(seconds * sliderScale);
    updateMarker(false);
}

void AudioRecordingMessageCell::updateMarker(bool) {
    const int shown = statusValue == Status::stopped ? durationValue : static_cast<int>(currentMarkerValue);
    ui->playTimeLabel->setText(QStringLiteral("%1:%2")
                                   .arg(shown / 60, 2, 10, QLatin1Char('0'))
                                   .arg(shown % 60, 2, 10, QLatin1Char('0')));
    // The slider moves without animation on this platform.
    ui->slider->setValue(durationValue >= 1 ? static_cast<int>(currentMarkerValue * sliderScale) : 0);
}

void AudioRecordingMessageCell::updateButtonImage() {
    switch (statusValue) {
    case Status::stopped:
        setButtonImage(QStringLiteral("PlayButtonImage.png"));
        if (pausedValue) {
            ui->playPauseButton->setEnabled(true);
        } else {
            ui->playPauseButton->setEnabled(false);
            delayTimer.start(delayMilliseconds, false, [this] { delayTimerFired(); });
        }
        break;
    case Status::willPlay:
        ui->playPauseButton->setEnabled(false);
        break;
    case Status::playing:
        setButtonImage(QStringLiteral("PauseButtonImage.png"));
        ui->playPauseButton->setEnabled(true);
        break;
    case Status::paused:
        break;
    }
}

void AudioRecordingMessageCell::delayTimerFired() { ui->playPauseButton->setEnabled(true); }

void AudioRecordingMessageCell::setSelectedCell(bool selected) {
    showPlayer(selected);
    if (selected) {
        if (coordinator) {
            coordinator->setDelegate(this);
        }
        // A bar without a knob.
        ui->slider->setStyleSheet(QStringLiteral("QSlider::handle { image: url(:/Images/blank.png); width: 1px; }"));
        return;
    }
    if (coordinator && (statusValue == Status::willPlay || statusValue == Status::playing)) {
        coordinator->stopPlayback();
    }
    playbackTimer.stop();
    if (coordinator && coordinator->delegate() == this) {
        coordinator->setDelegate(nullptr);
    }
}

void AudioRecordingMessageCell::playPausePressed() {
    switch (statusValue) {
    case Status::stopped:
        if (coordinator && coordinator->startPlaybackForRecordingIdStartAtMillis(
                               recordingIdValue, static_cast<int>(currentMarkerValue * 1000))) {
            statusValue = Status::willPlay;
            updateButtonImage();
        }
        break;
    case Status::playing:
        // The button keeps its pause image until the stop report arrives.
        statusValue = Status::paused;
        playbackTimer.stop();
        if (coordinator) {
            coordinator->stopPlayback();
        }
        break;
    case Status::willPlay:
    case Status::paused:
        break;
    }
}

void AudioRecordingMessageCell::modalAudioDidStartFromSource(std::uint64_t) { playbackStarted(); }

void AudioRecordingMessageCell::playbackStarted() {
    statusValue = Status::playing;
    updateButtonImage();
    playbackTimer.start(playbackTimerMilliseconds, true, [this] { playbackTimerFired(); });
}

void AudioRecordingMessageCell::playbackTimerFired() {
    const float position = (coordinator ? coordinator->getPlaybackProgress() : 0.0f) * float(durationValue);
    // The marker never moves back.
    if (position > currentMarkerValue) {
        currentMarkerValue = position;
    }
    updateMarker(true);
}

void AudioRecordingMessageCell::modalAudioDidStop() {
    const bool wasPaused = statusValue == Status::paused;
    statusValue = Status::stopped;
    if (wasPaused) {
        // The next play resumes at the marker.
        pausedValue = true;
    } else {
        playbackTimer.stop();
        currentMarkerValue = 0;
        updateMarker(false);
        pausedValue = false;
    }
    updateButtonImage();
}

void AudioRecordingMessageCell::modalAudioPlaybackFailedWithError(int error) {
    statusValue = Status::stopped;
    playbackTimer.stop();
    updateButtonImage();
    static const char* const messages[] = {nullptr, "PLAYBACK_FAILED_UNAUTHORIZED", "PLAYBACK_FAILED_NOT_FOUND",
                                           "PLAYBACK_FAILED_NOT_AVILABLE", "PLAYBACK_FAILED_UNKNOWN"};
    if (error < 1 || error > 4) {
        return;
    }
    const QString message = StringTable::textOrNull(table, QString::fromLatin1(messages[error]));
    if (message.isNull()) {
        return;
    }
    if (alert) {
        alert->deleteLater();
    }
    alert = AlertView::fromTable(this, table, QStringLiteral("ALERT_PLAYBACK_FAILED_TITLE"), message,
                                 QStringLiteral("ALERT_PLAYBACK_FAILED_BUTTON_DISMISS"), {});
    alert->show();
}
