#include "Classes/Talk/CustomFontLCDDot.h"

CustomFontLCDDot::CustomFontLCDDot(const QRect& frame, float size, QWidget* parent) : CustomFontBase(frame, parent) {
    setFontSizeValue(static_cast<std::int32_t>(size));
    setFontFile(QStringLiteral("lcddot"), QStringLiteral("ttf"), -29);
}
