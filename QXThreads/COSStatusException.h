#pragma once

#include "QXThreads/CException.h"

#include <cstdint>
#include <string>

// The text, ": " and the status in its display form: a four-character code in single
// quotes when all four bytes are printable, else decimal for small values, else hex.
std::string formatOSStatus(const std::string& text, std::int32_t status);

// A platform call that failed with a status code.
class COSStatusException : public QX_Common::CException {
public:
    COSStatusException(const std::string& text, std::int32_t status);

    std::int32_t getStatus() const { return status; }
    std::string getName() const override;

private:
    std::int32_t status;
};
