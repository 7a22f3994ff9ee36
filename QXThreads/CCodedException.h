#pragma once

#include "QXThreads/CException.h"

#include <cstdint>
#include <string>

namespace QX_Common {

// A failure that carries a code for its receiver to read (remote exceptions build on it).
class CCodedException : public CException {
public:
    CCodedException(const std::string& description, int code);

    int getCode() const { return code; }
    std::string getName() const override;

private:
    std::int32_t code;
};

} // namespace QX_Common
