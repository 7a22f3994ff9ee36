#pragma once

#include "Classes/Services/ViewTimer.h"
#include "Classes/Talk/SliderDialViewDelegate.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <cstdint>

class CustomFontLCDDot;
class Participant;
class QGraphicsOpacityEffect;
class QLabel;
class QSequentialAnimationGroup;

// The talk screen, told when the dial moves the frequency and when to tune.
class ChannelFrequencyViewDelegate {
public:
    virtual ~ChannelFrequencyViewDelegate() = default;
    virtual void frequencyTransientChanged() = 0;
    virtual void frequencyChanged() = 0;
    virtual void frequencyTouchGestureMade() = 0;
    virtual void frequencyLeftButtonTapped() = 0;
    virtual void frequencyRightButtonTapped() = 0;
};

// The public state's display: the frequency in three digits, the channel's name above, its
// language beside and a line for the speaker, a hint or an alert below. As the dial's delegate
// it turns steps into a frequency within the bounds and asks the talk screen to tune 1.5 s
// after the dial rests; while the user holds the floor its digits count down the seconds left.
// 320 x 96. Main thread.
class ChannelFrequencyView : public QWidget, public SliderDialViewDelegate {
    Q_OBJECT
public:
    // initWithYPosFromTo: centred between the two heights.
    ChannelFrequencyView(int yFrom, int yTo, QWidget* parent = nullptr);
    ~ChannelFrequencyView() override;

    std::int32_t frequency() const { return frequencyValue; }
    // Shows the frequency; tells the delegate nothing.
    void setFrequency(std::int32_t value);
    // The dial's steps from one frequency to another. Frequencies come from the server and the
    // settings file as any 32-bit numbers: their distance is taken in wider numbers and kept
    // within what a dial movement counts.
    static std::int32_t stepsBetween(std::int64_t from, std::int64_t to);

    std::int32_t minimum() const { return minimumValue; }
    void setMinimum(std::int32_t value) { minimumValue = value; }
    std::int32_t maximum() const { return maximumValue; }
    void setMaximum(std::int32_t value) { maximumValue = value; }

    void updateDisplay(std::int32_t value);
    void updateColor(const QColor& color);

    bool flashing() const { return flashingValue; }
    void setFlashing(bool value);

    void setLanguageISO(const QString& code);
    void setChannelAction(const QString& text);
    void setChannelAlert(const QString& text);
    void setFloorParticipant(const Participant& participant);

    void startTimer(std::int32_t seconds);
    void stopTimer();
    bool changeTimerPending() const { return valueChangedTimer.isActive(); }

    bool slidingEnabled() const { return slidingEnabledValue; }
    void setSlidingEnabled(bool value) { slidingEnabledValue = value; }
    ChannelFrequencyViewDelegate* delegate() const { return delegateValue; }
    void setDelegate(ChannelFrequencyViewDelegate* value) { delegateValue = value; }

    QLabel* channelNameLabel() const { return channelNameLabelValue; }
    // The parts of the display, for the talk screen's layout and for checks.
    // The digits d1, d2, d3 (0 to 2) and the point (3).
    CustomFontLCDDot* digit(int index) const;
    QLabel* languageLabel() const { return languageLabelValue; }
    QLabel* channelActionLabel() const { return channelActionLabelValue; }
    QLabel* ownerIndicationImageView() const { return ownerIndication; }
    QColor digitColor() const { return digitColorValue; }
    QColor channelActionColor() const { return actionColor; }
    bool timerRunning() const { return timerTimer.isActive(); }
    bool timerStarted() const { return timerStartedValue; }
    // The countdown's current second.
    std::int32_t countdownSeconds() const { return timerSeconds; }
    std::int32_t baseFrequency() const { return baseFrequencyValue; }

    // The dial's events.
    void sliderTouchDown() override;
    void sliderTouchUp() override;
    void sliderRotationStopped() override;
    void sliderOffsetChange(std::int32_t steps) override;
    void sliderLeftButtonTapped(SliderDial* dial) override;
    void sliderLeftButtonLongPressed(SliderDial* dial) override;
    void sliderRightButtonTapped(SliderDial* dial) override;
    void sliderRightButtonLongPressed(SliderDial* dial) override;
    void sliderTouchCanceled() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void scheduleCommit();
    void timerTick();
    void flashCycle();
    void setActionLine(const QString& text, const QColor& color, bool italic, bool bounce);

    std::int32_t frequencyValue = 0;
    std::int32_t minimumValue = 0;
    std::int32_t maximumValue = 0;
    std::int32_t baseFrequencyValue = 0;
    QLabel* channelNameLabelValue = nullptr;
    CustomFontLCDDot* d1 = nullptr;
    CustomFontLCDDot* d2 = nullptr;
    CustomFontLCDDot* d3 = nullptr;
    CustomFontLCDDot* point = nullptr;
    QLabel* languageLabelValue = nullptr;
    QLabel* channelActionLabelValue = nullptr;
    QLabel* ownerIndication = nullptr;
    QColor digitColorValue;
    QColor actionColor;
    bool flashingValue = false;
    std::int32_t timerSeconds = 0;
    ViewTimer valueChangedTimer;
    ViewTimer timerTimer;
    bool timerStartedValue = false;
    bool slidingEnabledValue = true;
    ChannelFrequencyViewDelegate* delegateValue = nullptr;
    QGraphicsOpacityEffect* opacity = nullptr;
    QPointer<QSequentialAnimationGroup> flashAnimation;
};
