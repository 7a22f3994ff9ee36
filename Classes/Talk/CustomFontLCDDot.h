#pragma once

#include "Classes/Talk/CustomFontBase.h"

// A label in the app's dot-matrix display font ("lcddot.ttf"), whose glyphs stand in TrueType's
// standard order: printable ASCII code - 29 is the glyph.
class CustomFontLCDDot : public CustomFontBase {
    Q_OBJECT
public:
    // initWithFrameSize: the size in points is truncated.
    CustomFontLCDDot(const QRect& frame, float size, QWidget* parent = nullptr);
};
