#include "Classes/Services/AppLog.h"

#include "QXThreads/CLogger.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Standard error and standard output are the same file (a terminal, or one log file for both):
// the logger's line already shows there.
bool standardErrorIsStandardOutput() {
    struct stat error {};
    struct stat output {};
    if (::fstat(STDERR_FILENO, &error) != 0 || ::fstat(STDOUT_FILENO, &output) != 0) {
        return false;
    }
    return error.st_dev == output.st_dev && error.st_ino == output.st_ino;
}

} // namespace

void appLog(const QString& message) {
    QByteArray line = message.toUtf8();
    const QByteArray text = line;
    line.append('\n');
    if (!standardErrorIsStandardOutput()) {
        // One write per line, so that lines of other threads do not fall into it.
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
    }
    CLogger::getInstance()->log(0, std::string(text.constData(), static_cast<std::size_t>(text.size())));
}

void* createAutoreleasePool() {
    return nullptr;
}

void releaseAutoreleasePool(void* pool) {
    (void)pool;
}
