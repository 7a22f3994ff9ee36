#pragma once

#include "QXThreads/CException.h"
#include "QXThreads/CLogFormatter.h"
#include "QXThreads/CSpinLock.h"

#include <atomic>
#include <mutex>
#include <string>

// The process logger. One call writes one line: the time, the calling thread's name and
// kernel id, the level text and the message. The process's instance writes to standard
// output only.
class CLogger {
public:
    // Longer messages are cut to 1797 characters followed by "...".
    static constexpr std::size_t maximumMessageLength = 1800;

    // The process's logger, created on the first call and never deleted.
    static CLogger* getInstance();

    // A logger that also appends each line to filePath (when not empty), names a component
    // after the time (when not empty) and passes file lines through formatter (when set; a
    // formatted logger writes to its file only). The formatter is not owned.
    explicit CLogger(const std::string& filePath = std::string(),
                     const std::string& componentName = std::string(), CLogFormatter* formatter = nullptr);
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    void log(int level, const std::string& message);
    // All of the exception's messages, each followed by a newline, as one line.
    void logException(int level, const QX_Common::CException& exception);

    void setEnabled(bool enabled);
    // "DBG", "INF", "NTC", "WRN", "ERR", "CRT", "ALR", "EMG" for levels 0 to 7, else empty.
    static const char* levelText(int level);

private:
    std::string formatLine(int level, const std::string& message) const;
    void appendToFile(const std::string& line);
    void writeToStandardOutput(const std::string& line);

    CSpinLock lock;
    std::string filePath;
    std::string componentName;
    CLogFormatter* formatter;
    std::atomic<bool> enabled;
    // Keeps each line whole on standard output even when the descriptor takes it in parts.
    std::mutex outputMutex;
};

// Sets the signal's disposition to "ignore"; the process ignores SIGPIPE so that writing
// to a closed socket fails with an error instead of ending the process.
void ignoreSignal(int signalNumber);
