#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>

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

} // namespace TestSupport
