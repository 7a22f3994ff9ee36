#pragma once

#include <QtGui/QFont>

// The screens' display fonts: the system's bold (or bold italic) sans-serif at a size in
// points, one point being one device-independent pixel.
namespace DisplayFonts {

QFont boldSans(int points, bool italic = false);

} // namespace DisplayFonts
