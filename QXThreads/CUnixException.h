#pragma once

#include "QXThreads/CException.h"

#include <cstdint>
#include <string>

namespace QX_Unix {

// A failed platform call: "<call name>: <error text>", keeping the platform's error number
// so that callers can tell, for example, a would-block result from a real failure.
class CUnixException : public QX_Common::CException {
public:
    CUnixException(const std::string& callName, int errorNumber);

    std::string getName() const override;
    std::int32_t getErrorNumber() const { return errorNumber; }

private:
    std::int32_t errorNumber;
};

} // namespace QX_Unix
