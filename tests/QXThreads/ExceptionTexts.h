#pragma once

#include "QXThreads/CException.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport {

// Every message of the exception, one per entry, as printMessages writes them.
inline std::vector<std::string> messagesOf(const QX_Common::CException& exception) {
    std::ostringstream text;
    exception.printMessages(text);
    std::vector<std::string> lines;
    std::istringstream reader(text.str());
    for (std::string line; std::getline(reader, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The message of the exception the call throws; empty when it throws none.
inline std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const QX_Common::CException& e) {
        return e.getMessage();
    }
    return std::string();
}

} // namespace TestSupport
