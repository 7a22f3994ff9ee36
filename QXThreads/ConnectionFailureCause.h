#pragma once

#include <cstdint>

#include "QXThreads/CEnumeration.h"

// Why a connection failed or ended. The numbers travel with status updates; 255 is "Other".
// The underlying type is fixed so that any 32-bit value is a valid (if unnamed) cause.
enum ConnectionFailureCause : int32_t {
    ConnectionFailureCauseUnknown = 0,
    ConnectionFailureCausePreempted = 1,
    ConnectionFailureCauseNetworkFailure = 2,
    ConnectionFailureCauseRequest = 3,
    ConnectionFailureCauseResponseTimeout = 4,
    ConnectionFailureCauseIdleTimeout = 5,
    ConnectionFailureCauseOther = 255,
};

// Name table of ConnectionFailureCause for QX_Common::CEnumeration.
struct CENUM_ConnectionFailureCause {
    static constexpr QX_Common::CEnumerationName<ConnectionFailureCause> names[] = {
        {ConnectionFailureCauseUnknown, "Unknown"},
        {ConnectionFailureCausePreempted, "Preempted"},
        {ConnectionFailureCauseNetworkFailure, "Network Failure"},
        {ConnectionFailureCauseRequest, "Request"},
        {ConnectionFailureCauseResponseTimeout, "Response Timeout"},
        {ConnectionFailureCauseIdleTimeout, "Idle Timeout"},
        {ConnectionFailureCauseOther, "Other"},
    };
};
