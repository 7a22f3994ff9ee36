#pragma once

#include "QXThreads/CException.h"

#include <string>

// Failure of the datagram socket: creating, binding, sending or receiving.
class CSocketException : public QX_Common::CException {
public:
    explicit CSocketException(const std::string& description);
    CSocketException(const std::string& description, const QX_Common::CException& cause);

    std::string getName() const override;
};
