#pragma once

#include "QXThreads/CException.h"

#include <string>

namespace QX_Common {

// A request for something this code does not do; the message names the argument first.
class CNotSupportedException : public CException {
public:
    CNotSupportedException(const std::string& description, const std::string& argument);

    const std::string& getArgument() const { return argument; }

private:
    std::string argument;
};

} // namespace QX_Common
