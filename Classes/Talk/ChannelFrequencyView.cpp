#include "Classes/Talk/ChannelFrequencyView.h"

#include "Classes/Services/Colors.h"
#include "Classes/Talk/CustomFontLCDDot.h"
#include "Classes/Talk/DisplayFonts.h"
#include "Classes/Talk/TextAnimation.h"
#include "Classes/Services/LanguagesManager.h"
#include "Classes/Services/Participant.h"
#include "Classes/Services/PlainTextLabels.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"

#include <QtCore/QPauseAnimation>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QSequentialAnimationGroup>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <limits>

namespace {
const QString table = QStringLiteral("ChannelFrequencyView");
constexpr int commitMilliseconds = 1500;
constexpr int countdownMilliseconds = 1000;
constexpr int viewWidth = 320;
constexpr int viewHeight = 96;

QString colorSheet(const QColor& color) {
    return QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb));
}

// A digit of the display, in the dot-matrix font, 40 high at y 28.
CustomFontLCDDot* digitLabel(QWidget* parent, int x, int width, const QString& text) {
    auto* label = new CustomFontLCDDot(QRect(x, 28, width, 40), 38, parent);
    label->initTextWithSizeColorBgColor(38, Colors::pttGreen(), Qt::transparent);
    label->setGeometry(x, 28, width, 40);
    label->setCurText(text);
    return label;
}
} // namespace

ChannelFrequencyView::ChannelFrequencyView(int yFrom, int yTo, QWidget* parent) : QWidget(parent) {
    setGeometry(0, yFrom + (yTo - yFrom - viewHeight) / 2, viewWidth, viewHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    const QColor green = Colors::pttGreen();

    channelNameLabelValue = PlainTextLabels::plain(new QLabel(this));
    channelNameLabelValue->setGeometry(0, 0, 320, 24);
    channelNameLabelValue->setAlignment(Qt::AlignCenter);
    channelNameLabelValue->setFont(DisplayFonts::boldSans(20));
    channelNameLabelValue->setStyleSheet(colorSheet(green));

    d1 = digitLabel(this, 115, 30, QStringLiteral("0"));
    d2 = digitLabel(this, 145, 30, QStringLiteral("0"));
    // At x 167.5: widgets sit on whole points.
    point = digitLabel(this, 167, 15, QStringLiteral("."));
    point->hide();
    d3 = digitLabel(this, 175, 30, QStringLiteral("0"));
    updateColor(green);

    languageLabelValue = PlainTextLabels::plain(new QLabel(this));
    languageLabelValue->setGeometry(205, 36, 80, 12);
    languageLabelValue->setFont(DisplayFonts::boldSans(11));
    languageLabelValue->setStyleSheet(colorSheet(green));

    channelActionLabelValue = PlainTextLabels::plain(new QLabel(this));
    channelActionLabelValue->setGeometry(0, 76, 320, 20);
    channelActionLabelValue->setAlignment(Qt::AlignCenter);
    setActionLine(QString(), green, false, false);

    // Just below the view: it belongs to the parent, which shows it over the talk screen.
    ownerIndication = new QLabel(parent ? parent : this);
    const QPixmap owner(QStringLiteral(":/Images/IndicatorOwnerPublic.png"));
    ownerIndication->setPixmap(owner);
    ownerIndication->setGeometry(x() + (viewWidth - owner.width()) / 2, parent ? y() + viewHeight : viewHeight,
                                 owner.width(), owner.height());
    ownerIndication->hide();

    opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(1.0);
    setGraphicsEffect(opacity);
}

ChannelFrequencyView::~ChannelFrequencyView() {
    if (ownerIndication && ownerIndication->parent() != this) {
        delete ownerIndication;
    }
}

CustomFontLCDDot* ChannelFrequencyView::digit(int index) const {
    switch (index) {
    case 0:
        return d1;
    case 1:
        return d2;
    case 2:
        return d3;
    default:
        return point;
    }
}

void ChannelFrequencyView::setFrequency(std::int32_t value) {
    frequencyValue = value;
    updateDisplay(value);
}

void ChannelFrequencyView::updateDisplay(std::int32_t value) {
    d1->setCurText(QString::number(value / 100));
    d2->setCurText(QString::number((value % 100) / 10));
    d3->setCurText(QString::number(value % 10));
}

void ChannelFrequencyView::updateColor(const QColor& color) {
    digitColorValue = color;
    for (CustomFontLCDDot* label : {d1, d2, point, d3}) {
        label->setFontColor(color);
        label->setGlowWithColor(true, color);
        label->update();
    }
}

void ChannelFrequencyView::setLanguageISO(const QString& code) {
    if (code.isNull()) {
        languageLabelValue->setText(QString());
        return;
    }
    const LanguagesManager languages;
    languageLabelValue->setText(languages.localizedLanguageNameForISO(code));
}

void ChannelFrequencyView::setActionLine(const QString& text, const QColor& color, bool italic, bool bounce) {
    actionColor = color;
    channelActionLabelValue->setFont(DisplayFonts::boldSans(16, italic));
    channelActionLabelValue->setStyleSheet(colorSheet(color));
    if (bounce) {
        TextAnimation::bounceText(channelActionLabelValue, text);
    } else {
        channelActionLabelValue->setText(shownText(text));
    }
}

void ChannelFrequencyView::setChannelAction(const QString& text) {
    setActionLine(text, Colors::pttGreen(), false, false);
    ownerIndication->hide();
}

void ChannelFrequencyView::setChannelAlert(const QString& text) {
    setActionLine(text, Colors::pttRed(), false, true);
    ownerIndication->hide();
}

void ChannelFrequencyView::setFloorParticipant(const Participant& participant) {
    ownerIndication->hide();
    if (participant.isAnonymous()) {
        // The platform gives guests no name: the text then reads without the name's place.
        QString line = formatText(StringTable::text(table, QStringLiteral("GUEST_USER_SPEARKING")), {participant.name()});
        if (participant.name().isEmpty()) {
            line = line.simplified();
        }
        setActionLine(line, Colors::pttGreen(), false, true);
        return;
    }
    QColor color = actionColor;
    if (participant.voteOutStatus() == 2) {
        color = Colors::pttOrange();
    } else if (participant.voteOutStatus() == 1) {
        color = Colors::pttGreen();
    }
    // Admins speak in italics.
    const bool italic = participant.admin();
    if (italic) {
        if (participant.adminStatus() == 3) {
            ownerIndication->show();
        }
    }
    setActionLine(formatText(StringTable::text(table, QStringLiteral("USER_SPEAKING")), {participant.name()}), color,
                  italic, true);
}

// Turning the dial.

void ChannelFrequencyView::sliderTouchDown() {
    if (!slidingEnabledValue) {
        return;
    }
    baseFrequencyValue = frequencyValue;
}

void ChannelFrequencyView::sliderOffsetChange(std::int32_t steps) {
    if (!slidingEnabledValue) {
        return;
    }
    if (delegateValue) {
        delegateValue->frequencyTransientChanged();
    }
    valueChangedTimer.stop();
    std::int64_t value = std::int64_t(frequencyValue) + steps;
    if (value > maximumValue) {
        value = maximumValue;
    }
    if (value < minimumValue) {
        value = minimumValue;
    }
    if (value != frequencyValue) {
        setFrequency(static_cast<std::int32_t>(value));
    }
}

void ChannelFrequencyView::scheduleCommit() {
    if (valueChangedTimer.isActive()) {
        return;
    }
    valueChangedTimer.start(commitMilliseconds, false, [this] {
        if (delegateValue) {
            delegateValue->frequencyChanged();
        }
    });
}

void ChannelFrequencyView::sliderTouchUp() {
    if (slidingEnabledValue) {
        scheduleCommit();
    }
}

void ChannelFrequencyView::sliderRotationStopped() {
    if (slidingEnabledValue) {
        scheduleCommit();
    }
}

void ChannelFrequencyView::sliderTouchCanceled() { setFrequency(baseFrequencyValue); }

void ChannelFrequencyView::sliderLeftButtonTapped(SliderDial*) {
    if (slidingEnabledValue && delegateValue) {
        delegateValue->frequencyLeftButtonTapped();
    }
}

void ChannelFrequencyView::sliderRightButtonTapped(SliderDial*) {
    if (slidingEnabledValue && delegateValue) {
        delegateValue->frequencyRightButtonTapped();
    }
}

std::int32_t ChannelFrequencyView::stepsBetween(std::int64_t from, std::int64_t to) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(to - from, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

void ChannelFrequencyView::sliderLeftButtonLongPressed(SliderDial* dial) {
    if (slidingEnabledValue && dial) {
        dial->animateToOffset(stepsBetween(frequencyValue, minimumValue));
    }
}

void ChannelFrequencyView::sliderRightButtonLongPressed(SliderDial* dial) {
    if (slidingEnabledValue && dial) {
        dial->animateToOffset(stepsBetween(frequencyValue, maximumValue));
    }
}

void ChannelFrequencyView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ChannelFrequencyView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (delegateValue) {
        delegateValue->frequencyTouchGestureMade();
    }
}

// Flashing while tuning.

void ChannelFrequencyView::setFlashing(bool value) {
    if (value == flashingValue) {
        return;
    }
    flashingValue = value;
    if (value && !flashAnimation) {
        flashCycle();
    }
}

void ChannelFrequencyView::flashCycle() {
    if (!flashingValue) {
        opacity->setOpacity(1.0);
        return;
    }
    auto* cycle = new QSequentialAnimationGroup(this);
    auto* up = new QPropertyAnimation(opacity, "opacity", cycle);
    up->setDuration(300);
    up->setEasingCurve(QEasingCurve::InQuad);
    up->setEndValue(1.0);
    cycle->addAnimation(up);
    cycle->addPause(800);
    auto* down = new QPropertyAnimation(opacity, "opacity", cycle);
    down->setDuration(300);
    down->setEasingCurve(QEasingCurve::InQuad);
    down->setEndValue(0.3);
    cycle->addAnimation(down);
    connect(cycle, &QAbstractAnimation::finished, this, [this] { flashCycle(); });
    flashAnimation = cycle;
    cycle->start(QAbstractAnimation::DeleteWhenStopped);
}

// The floor countdown.

void ChannelFrequencyView::startTimer(std::int32_t seconds) {
    timerTimer.start(countdownMilliseconds, true, [this] { timerTick(); });
    timerSeconds = seconds;
    updateColor(QColor(76, 76, 76));
    if (seconds >= 1 && seconds <= 998) {
        updateDisplay(seconds);
        timerStartedValue = true;
    } else {
        updateDisplay(0);
        timerStartedValue = false;
    }
}

void ChannelFrequencyView::timerTick() {
    timerSeconds -= 1;
    const std::int32_t remaining = timerSeconds;
    if (timerStartedValue) {
        if (remaining <= 0) {
            timerTimer.stop();
        } else if (remaining <= 4) {
            updateColor(QColor(255, 0, 0));
        }
        updateDisplay(remaining);
    } else if (remaining >= 1 && remaining <= 998) {
        updateColor(QColor(76, 76, 76));
        timerStartedValue = true;
    }
}

void ChannelFrequencyView::stopTimer() {
    timerTimer.stop();
    updateColor(Colors::pttGreen());
    updateDisplay(frequencyValue);
}
