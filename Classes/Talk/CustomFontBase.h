#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <cstdint>

class QRawFont;

// A one-line label drawn in a font file of the app's resources glyph by glyph: glyph index =
// UTF-16 unit + glyphOffset. Text alignment 0 left, 1 right, 2 centred; vertical alignment 0
// puts the baseline on the top edge, 1 centres the text, 2 puts the baseline on the bottom
// edge. An optional glow, and an optional effect when the text is set.
class CustomFontBase : public QWidget {
    Q_OBJECT
public:
    enum : std::int32_t { AlignLeft = 0, AlignRight = 1, AlignCentre = 2 };
    enum : std::int32_t { BaselineTop = 0, BaselineCentred = 1, BaselineBottom = 2 };
    enum : std::int32_t { EffectNone = 0, EffectZoomIn = 1, EffectBounce = 2, EffectFadeIn = 3 };

    explicit CustomFontBase(const QRect& frame, QWidget* parent = nullptr);

    QString curText() const { return curTextValue; }
    // Keeps the text, repaints, then runs the change effect, also for an unchanged text.
    void setCurText(const QString& text);

    QColor fontColor() const { return fontColorValue; }
    void setFontColor(const QColor& color);
    QColor bgColor() const { return bgColorValue; }
    std::int32_t fontSize() const { return fontSizeValue; }
    QString fontName() const { return fontNameValue; }
    QString fontExtension() const { return fontExtensionValue; }
    std::int32_t glyphOffset() const { return glyphOffsetValue; }
    // The width of the text as last drawn.
    float autoSizeWidth() const { return autoSizeWidthValue; }

    bool isGlowing() const { return glowing; }
    QColor glowColor() const { return glowColorValue; }
    // Keeps the colour and the flag; the glow shows at the next drawing (no repaint is asked).
    void setGlowWithColor(bool glow, const QColor& color);

    std::int32_t textAlignment() const { return textAlignmentValue; }
    void setTextAlignment(std::int32_t value) { textAlignmentValue = value; }
    std::int32_t verticalAlignment() const { return verticalAlignmentValue; }
    void setVerticalAlignment(std::int32_t value) { verticalAlignmentValue = value; }
    std::int32_t textChangeEffect() const { return textChangeEffectValue; }
    void setTextChangeEffect(std::int32_t value) { textChangeEffectValue = value; }

    // Sets the colours and the size (truncated), and makes the label fontSize high.
    void initTextWithSizeColorBgColor(float size, const QColor& fontColor, const QColor& bgColor);
    // Makes the label autoSizeWidth wide and fontSize high.
    void autoSizeWidthNow();

    // The text's width in whole points as drawing measures it: the glyphs' design advances
    // summed, times fontSize, divided by the units per em. 0 when the font cannot be read.
    int measuredTextWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

    void setFontFile(const QString& name, const QString& extension, std::int32_t offset);
    void setFontSizeValue(std::int32_t size) { fontSizeValue = size; }

private:
    struct Layout;
    bool layOut(Layout& layout) const;

    QString curTextValue;
    QColor fontColorValue = Qt::white;
    QColor bgColorValue = Qt::transparent;
    std::int32_t fontSizeValue = 15;
    QString fontNameValue;
    QString fontExtensionValue;
    float autoSizeWidthValue = 0;
    std::int32_t glyphOffsetValue = 0;
    bool glowing = false;
    QColor glowColorValue;
    std::int32_t textAlignmentValue = AlignCentre;
    std::int32_t verticalAlignmentValue = BaselineCentred;
    std::int32_t textChangeEffectValue = EffectNone;
};
