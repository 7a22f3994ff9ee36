#pragma once

#include "QXThreads/CException.h"

#include <string>

// A read or write past the end of a buffer, or a size beyond what a buffer may hold.
class CBufferOverflowException : public QX_Common::CException {
public:
    explicit CBufferOverflowException(const std::string& description);

    std::string getName() const override;
};
