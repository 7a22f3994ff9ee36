/*
 * Builds a failed platform call's message from its text and status, and keeps the raw status
 * beside it in the exception.
 */
#include "QXThreads/COSStatusException.h"

#include <cstdio>

std::string formatOSStatus(const std::string& text, std::int32_t status) {
    const std::uint32_t bits = static_cast<std::uint32_t>(status);
    char code[4];
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        // Bytes are taken from the top down, so they print in the order they are stored. The
        // "%.4s" format stops after four bytes because code has no terminator.
        code[i] = static_cast<char>((bits >> (24 - 8 * i)) & 0xFF);
        const unsigned char byte = static_cast<unsigned char>(code[i]);
        printable = printable && byte >= 0x20 && byte <= 0x7E;
    }
    char form[16];
    if (printable) {
        std::snprintf(form, sizeof(form), "'%.4s'", code);
    } else if (status > -200000 && status < 200000) {
        std::snprintf(form, sizeof(form), "%d", static_cast<int>(status));
    } else {
        std::snprintf(form, sizeof(form), "0x%x", static_cast<unsigned>(bits));
    }
    return text + ": " + form;
}

COSStatusException::COSStatusException(const std::string& text, std::int32_t status)
    : CException(formatOSStatus(text, status)), status(status) {}

std::string COSStatusException::getName() const {
    return "OSStatusException";
}
