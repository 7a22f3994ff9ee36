#pragma once

#include "QXThreads/CException.h"

#include <string>

// Failure of the transport message layer: short or malformed messages and sequence-number
// access on a type that has none.
class CMessageException : public QX_Common::CException {
public:
    explicit CMessageException(const std::string& description);

    std::string getName() const override;
};
