#include "Classes/Services/UsageEvents.h"

#include "Classes/Services/AppLog.h"

void countUsageEvent(const QString& name) { appLog(QStringLiteral("Usage event: ") + name); }
