#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// Formats with an array of arguments: texts whose arguments come in a list (the message log's
// entries), filled by the safe formatter, so an argument is never read as a format.
namespace NSString {

// The format with each placeholder ("%@", or the positional "%1$@") taking the next (or the
// numbered) argument as text; a placeholder without an argument stays empty.
QString stringWithFormatArray(const QString& format, const QStringList& arguments);

} // namespace NSString
