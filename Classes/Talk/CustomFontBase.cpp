#include "Classes/Talk/CustomFontBase.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Talk/ScaleAnimation.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtGui/QGlyphRun>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>

#include <vector>

namespace {

// A big-endian 16-bit value of a font table; 0 outside it.
quint16 tableWord(const QByteArray& table, qsizetype offset) {
    if (offset < 0 || offset + 2 > table.size()) {
        return 0;
    }
    return qFromBigEndian<quint16>(table.constData() + offset);
}

// Blurs the image's alpha over `radius` pixels (three box passes, close to a Gaussian) and
// paints every pixel in the colour, so that the blurred edge keeps the colour.
void blurAlpha(QImage& image, int radius, const QColor& colour) {
    const int width = image.width();
    const int height = image.height();
    std::vector<int> alpha(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            alpha[static_cast<size_t>(y) * width + x] = qAlpha(line[x]);
        }
    }
    std::vector<int> scratch(alpha.size());
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> int& {
                return horizontal ? alpha[static_cast<size_t>(l) * width + i] : alpha[static_cast<size_t>(i) * width + l];
            };
            for (int i = 0; i < length; ++i) {
                int sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int j = i + k;
                    if (j >= 0 && j < length) {
                        sum += at(j);
                    }
                }
                const size_t index = horizontal ? static_cast<size_t>(l) * width + i : static_cast<size_t>(i) * width + l;
                scratch[index] = sum / (2 * radius + 1);
            }
        }
        alpha.swap(scratch);
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qRgba(colour.red(), colour.green(), colour.blue(),
                            alpha[static_cast<size_t>(y) * width + x] * colour.alpha() / 255);
        }
    }
}

} // namespace

struct CustomFontBase::Layout {
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    int width = 0;         // whole points, as the alignment uses it
    float endPosition = 0; // the text position after the last glyph
};

CustomFontBase::CustomFontBase(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void CustomFontBase::setFontFile(const QString& name, const QString& extension, std::int32_t offset) {
    fontNameValue = name;
    fontExtensionValue = extension;
    glyphOffsetValue = offset;
}

void CustomFontBase::setCurText(const QString& text) {
    curTextValue = text;
    update();
    ScaleAnimation* animation = ScaleAnimation::of(this);
    switch (textChangeEffectValue) {
    case EffectZoomIn:
        animation->stop();
        animation->setScale(0.1);
        animation->setAlpha(0.0);
        animation->animate(1.0, 1.0, 700, QEasingCurve::InOutQuad);
        break;
    case EffectBounce: {
        const qreal alpha = animation->alpha();
        animation->animate(1.1, alpha, 100, QEasingCurve::OutQuad,
                           [animation, alpha]() { animation->animate(1.0, alpha, 100, QEasingCurve::OutQuad); });
        break;
    }
    case EffectFadeIn:
        animation->stop();
        animation->setAlpha(0.0);
        animation->animate(animation->scale(), 1.0, 200, QEasingCurve::InOutQuad);
        break;
    default:
        break;
    }
}

void CustomFontBase::setFontColor(const QColor& color) {
    if (color == fontColorValue) {
        return;
    }
    fontColorValue = color;
    update();
}

void CustomFontBase::setGlowWithColor(bool glow, const QColor& color) {
    glowColorValue = color;
    glowing = glow;
}

void CustomFontBase::initTextWithSizeColorBgColor(float size, const QColor& fontColor, const QColor& bgColor) {
    setFontColor(fontColor);
    fontSizeValue = static_cast<std::int32_t>(size);
    bgColorValue = bgColor;
    setGeometry(x(), y(), width(), fontSizeValue);
}

void CustomFontBase::autoSizeWidthNow() {
    setGeometry(x(), y(), static_cast<int>(autoSizeWidthValue), fontSizeValue);
}

bool CustomFontBase::layOut(Layout& layout) const {
    QFile file(QStringLiteral(":/Fonts/%1.%2").arg(fontNameValue, fontExtensionValue));
    if (!file.open(QIODevice::ReadOnly)) {
        appLog(QStringLiteral("Cannot open font %1.%2").arg(fontNameValue, fontExtensionValue));
        return false;
    }
    const QByteArray data = file.readAll();
    layout.font = QRawFont(data, fontSizeValue > 0 ? fontSizeValue : 1, QFont::PreferNoHinting);
    if (!layout.font.isValid()) {
        appLog(QStringLiteral("Cannot read font %1.%2").arg(fontNameValue, fontExtensionValue));
        return false;
    }
    const int unitsPerEm = static_cast<int>(layout.font.unitsPerEm());
    const QByteArray maxp = layout.font.fontTable("maxp");
    const QByteArray hhea = layout.font.fontTable("hhea");
    const QByteArray hmtx = layout.font.fontTable("hmtx");
    const quint16 glyphCount = tableWord(maxp, 4);
    const quint16 metricsCount = tableWord(hhea, 34);
    if (unitsPerEm <= 0 || metricsCount == 0) {
        return false;
    }

    long long advanceSum = 0;
    for (const QChar unit : curTextValue) {
        // A character without a glyph in the font draws nothing and takes no room.
        const quint16 glyph = static_cast<quint16>(unit.unicode() + glyphOffsetValue);
        if (glyph >= glyphCount) {
            continue;
        }
        const quint16 advance = tableWord(hmtx, 4 * (glyph < metricsCount ? glyph : metricsCount - 1));
        layout.glyphs << glyph;
        layout.positions << QPointF(static_cast<qreal>(advanceSum) * fontSizeValue / unitsPerEm, 0);
        advanceSum += advance;
    }
    layout.width = static_cast<int>(advanceSum * fontSizeValue / unitsPerEm);
    layout.endPosition = static_cast<float>(static_cast<double>(advanceSum) * fontSizeValue / unitsPerEm);
    return true;
}

int CustomFontBase::measuredTextWidth() const {
    Layout layout;
    return layOut(layout) ? layout.width : 0;
}

void CustomFontBase::paintEvent(QPaintEvent*) {
    Layout layout;
    if (!layOut(layout)) {
        return;
    }
    const QRectF bounds = rect();
    qreal x = 0;
    if (textAlignmentValue == AlignRight) {
        x = bounds.width() - layout.width;
    } else if (textAlignmentValue == AlignCentre) {
        x = (bounds.width() - layout.width) * 0.5;
    }
    qreal y = 0;
    if (verticalAlignmentValue == BaselineCentred) {
        y = (bounds.height() + fontSizeValue) * 0.5;
    } else if (verticalAlignmentValue == BaselineBottom) {
        y = bounds.height();
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(x, y);
    if (bgColorValue.alpha() != 0) {
        // The background rectangle rises from the baseline, as wide and high as the label.
        painter.fillRect(QRectF(0, -bounds.height(), bounds.width(), bounds.height()), bgColorValue);
    }

    QGlyphRun run;
    run.setRawFont(layout.font);
    run.setGlyphIndexes(layout.glyphs);
    run.setPositions(layout.positions);

    if (glowing && glowColorValue.isValid() && !layout.glyphs.isEmpty()) {
        constexpr int blurRadius = 3;
        QImage glow(size() + QSize(4 * blurRadius, 4 * blurRadius), QImage::Format_ARGB32);
        glow.fill(Qt::transparent);
        {
            QPainter glowPainter(&glow);
            glowPainter.setRenderHint(QPainter::Antialiasing);
            glowPainter.translate(x + 2 * blurRadius, y + 2 * blurRadius);
            glowPainter.setPen(glowColorValue);
            glowPainter.drawGlyphRun(QPointF(0, 0), run);
        }
        blurAlpha(glow, blurRadius, glowColorValue);
        painter.drawImage(QPointF(-x - 2 * blurRadius, -y - 2 * blurRadius), glow);
    }

    painter.setPen(fontColorValue);
    painter.drawGlyphRun(QPointF(0, 0), run);
    autoSizeWidthValue = layout.endPosition;
}
