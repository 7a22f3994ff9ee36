#include "Rpc/CConnectionRpcEndPoint.h"

CConnectionRpcEndPoint::CConnectionRpcEndPoint(const CConnectionId& connectionId)
    : connectionId(connectionId) {}

CConnectionRpcEndPoint::~CConnectionRpcEndPoint() = default;

std::string CConnectionRpcEndPoint::toString() const {
    return "ConnectionEndPoint-" + connectionId.toString();
}

bool CConnectionRpcEndPoint::lessThanEndPoint(const CRpcEndPoint* other) const {
    const auto& connection = dynamic_cast<const CConnectionRpcEndPoint&>(*other);
    return connectionId < connection.connectionId;
}
