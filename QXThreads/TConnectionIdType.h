#pragma once

#include <cstdint>

#include "QXThreads/CEnumeration.h"

// The kind of a connection identity. The underlying type is fixed so that any 32-bit value
// is a valid (if unnamed) kind.
enum TConnectionIdType : int32_t {
    ConnectionIdTypeUnset = 0,
    ConnectionIdTypeUdp = 1,
    ConnectionIdTypeTcp = 2,
};

// Name table of TConnectionIdType for QX_Common::CEnumeration.
struct CENUM_TConnectionIdType {
    static constexpr QX_Common::CEnumerationName<TConnectionIdType> names[] = {
        {ConnectionIdTypeUnset, "unset"},
        {ConnectionIdTypeUdp, "udp"},
        {ConnectionIdTypeTcp, "tcp"},
    };
};
