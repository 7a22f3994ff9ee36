#pragma once

#include "Classes/Services/StringTable.h"

#include <QtCore/QString>

// The talk screen's string table, shared by the files its code is split into.
namespace MainViewControllerTexts {

inline const QString kTable = QStringLiteral("MainViewController");

inline QString text(const char* key) {
    return StringTable::text(kTable, QString::fromLatin1(key));
}

} // namespace MainViewControllerTexts
