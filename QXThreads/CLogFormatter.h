#pragma once

#include <string>

// Rewrites a finished log line before the logger appends it to its file.
class CLogFormatter {
public:
    virtual ~CLogFormatter();
    virtual std::string format(const std::string& line) = 0;
};
