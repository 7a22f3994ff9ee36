#pragma once

#include "Platform/CStreamError.h"
#include "QXThreads/CException.h"

#include <string>

// A stream could not be opened or used: the description of what failed and the stream's own
// error, whose domain decides how the first message reads.
class CCFStreamErrorException : public QX_Common::CException {
public:
    // A POSIX error reads "<description>: <strerror text>"; a TLS failure gives the stream's
    // cause after the description; no error at all reads "<description>: Unknown".
    CCFStreamErrorException(const std::string& description, const Platform::CStreamError& error);

    std::string getName() const override;
    Platform::CStreamError::EDomain getDomain() const { return domain; }
    int getErrorCode() const { return errorCode; }

private:
    Platform::CStreamError::EDomain domain;
    int errorCode;
};
