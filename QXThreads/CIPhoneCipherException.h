#pragma once

#include "QXThreads/CCipherException.h"

#include <string>

// A failed call into the key store or the public-key and certificate layer. The message is
// the text, ": " and the platform's description of the status; the status itself is not kept.
class CIPhoneCipherException : public CCipherException {
public:
    CIPhoneCipherException(const std::string& text, int status);
    ~CIPhoneCipherException() override;

    std::string getName() const override;
};
