#pragma once

#include "QXThreads/CException.h"

#include <string>

// A SILK kit call failed. The description is the call's context, ": " and the text of the
// kit's code; the code itself is kept.
class CSILKException : public QX_Common::CException {
public:
    CSILKException(const std::string& context, int code);

    int getCode() const { return code; }
    std::string getName() const override;

    // The text of a kit code; "Unknown error" for a code the kit does not define.
    static const char* textOf(int code);
    // Throws a CSILKException with the context when the kit's result is not 0.
    static void check(int result, const std::string& context);

private:
    int code;
};
