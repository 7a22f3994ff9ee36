#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

#include <cstdlib>

namespace TestSupport {

// How many pixels of the region of a screenshot are close to the colour (each component within
// 40 of 255).
inline int pixelsNear(const QImage& image, const QRect& region, const QColor& color) {
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < 40 && std::abs(pixel.green() - color.green()) < 40 &&
                std::abs(pixel.blue() - color.blue()) < 40) {
                ++count;
            }
        }
    }
    return count;
}

// A colour no screen of the app paints: a backdrop of it shows wherever a screen over it lets
// what lies below show through.
inline QColor probeColour() { return QColor(255, 0, 255); }

// Makes the widget a backdrop of the probe colour, of the size, and shows it.
inline void showProbeBackdrop(QWidget& backdrop, const QSize& size) {
    backdrop.resize(size);
    QPalette probe = backdrop.palette();
    probe.setColor(QPalette::Window, probeColour());
    backdrop.setPalette(probe);
    backdrop.setAutoFillBackground(true);
    backdrop.show();
}

// How many pixels of the image are exactly the probe colour.
inline int probePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += (image.pixel(x, y) & 0xffffff) == (probeColour().rgb() & 0xffffff) ? 1 : 0;
        }
    }
    return count;
}

} // namespace TestSupport
