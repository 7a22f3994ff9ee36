#include "QXThreads/CLogger.h"

#include "QXThreads/CTimeStamp.h"
#include "QXThreads/ThreadName.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <unistd.h>

CLogger* CLogger::getInstance() {
    // Created once even when threads race for the first call; never deleted, so that
    // threads still logging while the process exits find it intact.
    static CLogger* const instance = new CLogger();
    return instance;
}

CLogger::CLogger(const std::string& filePath, const std::string& componentName, CLogFormatter* formatter)
    : filePath(filePath), componentName(componentName), formatter(formatter), enabled(true) {}

const char* CLogger::levelText(int level) {
    static const char* const texts[] = {"DBG", "INF", "NTC", "WRN", "ERR", "CRT", "ALR", "EMG"};
    if (level < 0 || level > 7) {
        return "";
    }
    return texts[level];
}

void CLogger::setEnabled(bool enabled) {
    this->enabled.store(enabled, std::memory_order_relaxed);
}

void CLogger::log(int level, const std::string& message) {
    if (!enabled.load(std::memory_order_relaxed)) {
        return;
    }
    const std::string line = formatLine(level, message);
    if (!filePath.empty()) {
        appendToFile(formatter != nullptr ? formatter->format(line) : line);
    }
    if (formatter == nullptr) {
        writeToStandardOutput(line);
    }
}

void CLogger::logException(int level, const QX_Common::CException& exception) {
    std::ostringstream text;
    exception.printMessages(text);
    log(level, text.str());
}

std::string CLogger::formatLine(int level, const std::string& message) const {
    const std::string threadName = QX_Thread::currentThreadName();
    const int threadId = static_cast<int>(static_cast<unsigned>(gettid()));
    std::string text = message;
    if (text.size() > maximumMessageLength) {
        text = text.substr(0, maximumMessageLength - 3) + "...";
    }
    const std::string time = QX_Unix::CTimeStamp().toString();

    // Measured first and formatted into a buffer of that size, so that no component name
    // or thread name can overrun it.
    auto print = [&](char* buffer, std::size_t size) {
        if (componentName.empty()) {
            return std::snprintf(buffer, size, "%17s %32s (%d) %s: %s\n", time.c_str(), threadName.c_str(),
                                 threadId, levelText(level), text.c_str());
        }
        return std::snprintf(buffer, size, "%17s %s %32s (%d) %s: %s\n", time.c_str(), componentName.c_str(),
                             threadName.c_str(), threadId, levelText(level), text.c_str());
    };
    const int length = print(nullptr, 0);
    if (length <= 0) {
        return std::string();
    }
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    print(line.data(), line.size());
    line.resize(static_cast<std::size_t>(length));
    return line;
}

void CLogger::appendToFile(const std::string& line) {
    lock.lock();
    // A file that cannot be opened loses its copy of the line; logging reports nothing.
    if (std::FILE* file = std::fopen(filePath.c_str(), "ae")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    lock.unlock();
}

void CLogger::writeToStandardOutput(const std::string& line) {
    // One write per line, so that lines of different threads never interleave; the lock
    // covers a descriptor that accepts only part of a line at a time.
    std::lock_guard<std::mutex> guard(outputMutex);
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void ignoreSignal(int signalNumber) {
    std::signal(signalNumber, SIG_IGN);
}
