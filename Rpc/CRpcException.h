#pragma once

#include "QXThreads/CException.h"

#include <string>

// The RPC layer's own failures: envelopes that do not encode or decode, unknown services and
// methods, responses that match no call. It has only its description; its name is the base's.
class CRpcException : public QX_Common::CException {
public:
    explicit CRpcException(const std::string& description);
};
