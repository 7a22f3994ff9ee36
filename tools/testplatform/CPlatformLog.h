#pragma once

#include <string>

namespace TestPlatform {

// The platform's log lines, written through the process logger (time, thread, level and text)
// with the platform's own prefix. A platform started quiet writes nothing.
class CPlatformLog {
public:
    enum CLevel { Debug = 0, Info = 1, Notice = 2, Warning = 3, Error = 4 };

    explicit CPlatformLog(bool enabled) : m_enabled(enabled) {}
    void log(int level, const std::string& text) const;

private:
    bool m_enabled;
};

} // namespace TestPlatform
