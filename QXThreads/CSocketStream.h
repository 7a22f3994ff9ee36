#pragma once

#include "QXThreads/CDescriptorStream.h"

#include <cstdint>

namespace QX_Unix {

// A descriptor stream (read and write) that holds a socket and remembers how it was made.
class CSocketStream : public CDescriptorStream {
public:
    CSocketStream(int descriptor, int domain, int type, int protocol);
    ~CSocketStream() override;

    int getDomain() const { return domain; }
    int getType() const { return type; }
    int getProtocol() const { return protocol; }

private:
    std::int32_t domain;
    std::int32_t type;
    std::int32_t protocol;
};

} // namespace QX_Unix
