#pragma once

#include "QXThreads/CPrintable.h"
#include "QXThreads/TConnectionIdType.h"
#include "ThreadServices/CSocketAddress.h"

#include <cstdint>
#include <string>

// Names one connection of a transport service: the running number the service gave it,
// the remote address and the kind. The caller reference travels along for whoever asked
// for the connection and takes no part in comparisons.
class CConnectionId : public CPrintable {
public:
    // Unset: id 0, 0.0.0.0 port 0, caller reference 0.
    CConnectionId();
    CConnectionId(uint32_t id, const CSocketAddress& remote, TConnectionIdType type, int callerRef);
    CConnectionId(const CConnectionId& other);
    CConnectionId& operator=(const CConnectionId& other);
    ~CConnectionId() override;

    uint32_t getId() const { return id; }
    CSocketAddress getRemoteAddress() const { return remoteAddress; }
    TConnectionIdType getType() const { return type; }
    int getCallerRef() const { return callerRef; }
    bool isSet() const { return type != ConnectionIdTypeUnset; }

    // By kind, then id, then remote address.
    bool operator<(const CConnectionId& other) const;
    bool operator==(const CConnectionId& other) const;
    bool operator!=(const CConnectionId& other) const { return !(*this == other); }

    // "(type=tcp,id=3,remoteAddress=(IP=10.1.2.3,port=1250))", or "(unset)".
    std::string toString() const override;

private:
    uint32_t id;
    CSocketAddress remoteAddress;
    TConnectionIdType type;
    int callerRef;
};
