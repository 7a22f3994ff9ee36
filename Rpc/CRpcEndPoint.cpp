/*
 * Lets end points compare by lessThanEndPoint when both sides are end points, and otherwise falls
 * back to the base ordering.
 */
#include "Rpc/CRpcEndPoint.h"

CRpcEndPoint::CRpcEndPoint() = default;

CRpcEndPoint::~CRpcEndPoint() = default;

bool CRpcEndPoint::lessThan(const CRefCountedObject* other) const {
    if (const auto* endPoint = dynamic_cast<const CRpcEndPoint*>(other))
        return lessThanEndPoint(endPoint);
    return CRefCountedObject::lessThan(other);
}
