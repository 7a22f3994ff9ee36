#pragma once

#include "QXThreads/CException.h"

#include <cstdint>
#include <string>

namespace QX_Thread {

// Failure of the thread layer. A platform call wrapper fills it with the call's name, the
// error text and the error number; the operation above it wraps that in a text of its own.
class CThreadException : public QX_Common::CException {
public:
    // "<call name>: <error text>", keeping the error number.
    CThreadException(const std::string& callName, int errorNumber);
    // An operation's own text over the wrapper's exception; error number 0.
    CThreadException(const std::string& description, const QX_Common::CException& cause);

    std::string getName() const override;
    std::int32_t getErrorNumber() const { return errorNumber; }

private:
    std::int32_t errorNumber;
};

} // namespace QX_Thread
