#include "Classes/Talk/AudioBarsView.h"

#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

namespace {
constexpr int barsWidth = 300;
constexpr int windowHeight = 48;
constexpr int imageHeight = 96;
constexpr int gap = 2;
constexpr int barsHeight = 2 * windowHeight + gap;

QWidget* clippingWindow(QWidget* parent, const QRect& frame) {
    // Children are clipped to their parent widget.
    auto* window = new QWidget(parent);
    window->setGeometry(frame);
    auto* opacity = new QGraphicsOpacityEffect(window);
    opacity->setOpacity(0.5);
    window->setGraphicsEffect(opacity);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    return window;
}

QLabel* imageLayer(QWidget* window, const QString& image, int y) {
    auto* layer = new QLabel(window);
    layer->setGeometry(0, y, barsWidth, imageHeight);
    // Bottom gravity: the image keeps its size and sits on the layer's bottom edge.
    layer->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    layer->setStyleSheet(QStringLiteral("background: transparent;"));
    if (!image.isEmpty()) {
        layer->setPixmap(QPixmap(QStringLiteral(":/Images/") + image));
    }
    return layer;
}
} // namespace

AudioBarsView::AudioBarsView(const QRect& frame, int mode, QWidget* parent) : QWidget(parent) {
    // The bars' windows hang from the frame's top whatever its height (the talk screen gives
    // none); a widget shows nothing outside itself, so the view spans them.
    setGeometry(frame.x(), frame.y(), frame.width(), std::max(frame.height(), barsHeight));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QString top;
    QString bottom;
    switch (mode) {
    case 0:
        top = QStringLiteral("12x48_amber_t.png");
        bottom = QStringLiteral("12x48_amber_b.png");
        break;
    case 1:
        top = QStringLiteral("12x48_green_t.png");
        bottom = QStringLiteral("12x48_green_b.png");
        break;
    case 2:
        top = QStringLiteral("12x48_friends_t.png");
        bottom = QStringLiteral("12x48_friends_b.png");
        break;
    default:
        break;
    }
    // Centred in the view's own coordinates, wherever the view itself sits.
    const int x0 = (frame.width() - barsWidth) / 2;
    topWindow = clippingWindow(this, QRect(x0, 0, barsWidth, windowHeight));
    bottomWindow = clippingWindow(this, QRect(x0, windowHeight + gap, barsWidth, windowHeight));
    topImage = imageLayer(topWindow, top, windowHeight);
    bottomImage = imageLayer(bottomWindow, bottom, -imageHeight);
}

void AudioBarsView::setAudioLevel(float level) {
    const int p = 8 * static_cast<int>(std::trunc(double(level) * 96 * 0.125));
    topImage->move(0, windowHeight - p);
    bottomImage->move(0, p - imageHeight);
}
