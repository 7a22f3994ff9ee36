#pragma once

#include "QXThreads/CCipherException.h"

#include <string>

// A failed call into the symmetric cipher engine. The message is the text, ": " and the
// engine status's text ("Unknown" for a status the engine does not define).
class CMacOSCipherException : public CCipherException {
public:
    CMacOSCipherException(const std::string& text, int status);
    ~CMacOSCipherException() override;

    std::string getName() const override;

    static std::string statusText(int status);
};
