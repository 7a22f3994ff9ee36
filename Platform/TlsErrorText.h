#pragma once

#include "Platform/CStreamError.h"

#include <string>

namespace Platform {

// The most useful text OpenSSL has for the failure that was just reported; clears its queue.
std::string takeSslErrorText();

// A TLS failure of the given step: "<what>: <cause>", "unknown cause" when OpenSSL gave none.
CStreamError tlsError(const std::string& what, int code, const std::string& cause);

} // namespace Platform
