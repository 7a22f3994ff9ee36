#include "Classes/Services/AppLog.h"

#include "QXThreads/CLogger.h"

#include <cstdio>

void appLog(const QString& message) {
    QByteArray line = message.toUtf8();
    const QByteArray text = line;
    line.append('\n');
    // One write per line, so that lines of other threads do not fall into it.
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    CLogger::getInstance()->log(0, std::string(text.constData(), static_cast<std::size_t>(text.size())));
}

void* createAutoreleasePool() {
    return nullptr;
}

void releaseAutoreleasePool(void* pool) {
    (void)pool;
}
