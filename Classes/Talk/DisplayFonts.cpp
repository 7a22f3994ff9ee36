#include "Classes/Talk/DisplayFonts.h"

namespace DisplayFonts {

QFont boldSans(int points, bool italic) {
    QFont font;
    font.setFamilies({QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(points);
    font.setBold(true);
    font.setItalic(italic);
    return font;
}

} // namespace DisplayFonts
