#pragma once

#include "QXThreads/CException.h"

#include <string>

namespace QX_Common {

// A call received an argument it cannot use; the message names the argument first.
class CArgumentException : public CException {
public:
    CArgumentException(const std::string& description, const std::string& argument);

    // The argument's name, or the offending value as text.
    const std::string& getArgument() const { return argument; }

private:
    std::string argument;
};

} // namespace QX_Common
