#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>

// Fills a format taken from a string table with values, the way the screens' texts expect:
// "%@" takes the next value as text, "%d" as an integer, "%0Nd" / "%Nd" as an integer padded to
// N places with zeros / blanks, "%N$@" and "%N$d" take the Nth value, "%%" is one "%". A value is never read as a format, so a
// server's text holding "%" or "%@" shows as it is. A missing value prints empty, extra values
// are ignored, and any other "%" sequence stays as written.
QString formatText(const QString& format, const QVariantList& values);

// The most characters of outside text (a server's or another user's) shown in one place: more
// than any label or expanded row of the screens holds. A name, topic or message may be as long
// as a protocol message; laying out megabytes would hold the screen for seconds.
constexpr qsizetype MaximumShownTextLength = 1000;

// The text as shown: cut after the maximum number of characters (never inside a surrogate
// pair), with "..." marking the cut.
QString shownText(const QString& text, qsizetype maximum = MaximumShownTextLength);
