#pragma once

#include "QXThreads/CException.h"

#include <string>

// A cipher used wrongly or asked for something it does not support. The platform's own
// failures are its subclasses, which carry the platform's status in the message.
class CCipherException : public QX_Common::CException {
public:
    explicit CCipherException(const std::string& description);
    ~CCipherException() override;

    std::string getName() const override;
};
