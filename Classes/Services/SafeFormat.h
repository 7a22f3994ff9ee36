#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>

// Fills a format taken from a string table with values, the way the screens' texts expect:
// "%@" takes the next value as text, "%d" as an integer, "%0Nd" / "%Nd" as an integer padded to
// N places with zeros / blanks, "%N$@" and "%N$d" take the Nth value, "%%" is one "%". A value is never read as a format, so a
// server's text holding "%" or "%@" shows as it is. A missing value prints empty, extra values
// are ignored, and any other "%" sequence stays as written.
QString formatText(const QString& format, const QVariantList& values);
