#pragma once

#include <QtGui/QFont>
#include <QtCore/QString>

// The screens name their fonts by the names their designs use ("Arial-BoldMT"); this one table
// maps each to a font that Debian ships (DejaVu, in every Debian desktop), with its weight and
// slant. An unknown name gives the table's plain sans-serif font.
namespace FontNames {

QFont font(const QString& name, qreal pointSize);

} // namespace FontNames
