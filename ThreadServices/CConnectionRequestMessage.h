#pragma once

#include "ThreadServices/CConnectionId.h"
#include "ThreadServices/CServiceMessage.h"
#include "ThreadServices/CSocketAddress.h"

// Asks a transport service to open a connection to a remote address or to close the
// connection a connection id names.
class CConnectionRequestMessage : public CServiceMessage {
public:
    static constexpr int KIND_OPEN = 0;
    static constexpr int KIND_CLOSE = 1;

    // 0.0.0.0 port 0 and an unset connection id.
    explicit CConnectionRequestMessage(int kind);

    int getKind() const { return kind; }
    void setRemoteAddress(const CSocketAddress& address) { remoteAddress = address; }
    CSocketAddress getRemoteAddress() const { return remoteAddress; }
    void setConnectionId(const CConnectionId& id) { connectionId = id; }
    const CConnectionId& getConnectionId() const { return connectionId; }

private:
    int kind;
    CSocketAddress remoteAddress;
    CConnectionId connectionId;
};
