#pragma once

#include "QXThreads/CException.h"

#include <string>

// Misuse of a service: no input queue, a queue defined twice, a stopped service.
class CServiceException : public QX_Common::CException {
public:
    explicit CServiceException(const std::string& description);

    std::string getName() const override;
};
