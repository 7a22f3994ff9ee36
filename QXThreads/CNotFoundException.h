#pragma once

#include <string>

#include "QXThreads/CException.h"

// A keyed look-up found nothing under the key.
class CNotFoundException : public QX_Common::CException {
public:
    explicit CNotFoundException(const std::string& description);

    std::string getName() const override;
};
