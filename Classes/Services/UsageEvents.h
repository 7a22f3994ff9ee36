#pragma once

#include <QtCore/QString>

// Counts a named usage event: the line "Usage event: <name>" in the app's log; nothing is sent
// anywhere.
void countUsageEvent(const QString& name);
