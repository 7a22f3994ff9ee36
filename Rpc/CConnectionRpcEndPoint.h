#pragma once

#include "Rpc/CRpcEndPoint.h"
#include "ThreadServices/CConnectionId.h"

#include <string>

// The end point of one transport connection, named by a copy of its connection id.
class CConnectionRpcEndPoint : public CRpcEndPoint {
public:
    explicit CConnectionRpcEndPoint(const CConnectionId& connectionId);
    ~CConnectionRpcEndPoint() override;

    const CConnectionId& getConnectionId() const { return connectionId; }

    // "ConnectionEndPoint-" and the connection id's text.
    std::string toString() const override;
    // The other end point must be a connection end point too (std::bad_cast otherwise).
    bool lessThanEndPoint(const CRpcEndPoint* other) const override;

private:
    CConnectionId connectionId;
};
