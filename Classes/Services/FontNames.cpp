#include "Classes/Services/FontNames.h"

#include <QtCore/QHash>

namespace {

struct FontFace {
    const char* family;
    bool bold;
    bool italic;
};

const QHash<QString, FontFace>& faces() {
    static const QHash<QString, FontFace> table = {
        {QStringLiteral("Arial-BoldMT"), {"DejaVu Sans", true, false}},
        {QStringLiteral("Arial-BoldItalicMT"), {"DejaVu Sans", true, true}},
        {QStringLiteral("ArialMT"), {"DejaVu Sans", false, false}},
        {QStringLiteral("ArialRoundedMTBold"), {"DejaVu Sans", true, false}},
        {QStringLiteral("Helvetica"), {"DejaVu Sans", false, false}},
        {QStringLiteral("Helvetica-Bold"), {"DejaVu Sans", true, false}},
    };
    return table;
}

} // namespace

QFont FontNames::font(const QString& name, qreal pointSize) {
    const FontFace face = faces().value(name, FontFace{"DejaVu Sans", false, false});
    QFont result(QString::fromLatin1(face.family));
    // Points of the designs are device-independent pixels.
    result.setPixelSize(qMax(1, qRound(pointSize)));
    result.setBold(face.bold);
    result.setItalic(face.italic);
    return result;
}
