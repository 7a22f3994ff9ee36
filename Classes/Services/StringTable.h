#pragma once

#include <QtCore/QString>

// The app's string tables: one table per name (a screen's class name unless told otherwise),
// read from the resource ":/Strings/<table>.json", a JSON object of key -> text. A key the table
// lacks, or a table that does not exist, shows the key itself.
namespace StringTable {

QString text(const QString& table, const QString& key);
// The same, but a null string when the table has no text for the key.
QString textOrNull(const QString& table, const QString& key);

} // namespace StringTable
