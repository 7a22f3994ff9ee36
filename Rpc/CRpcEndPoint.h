#pragma once

#include "QXThreads/CRefCountedObject.h"

// The peer side of RPC traffic. End points order by value, so that two objects naming the same
// peer are one key in every map of the RPC layer (the transport makes a new end point for every
// received message, and those must match the end points that callers sent on).
class CRpcEndPoint : public CRefCountedObject {
public:
    CRpcEndPoint();
    ~CRpcEndPoint() override;

    // Against another end point, lessThanEndPoint decides; against null or any other object,
    // the addresses do.
    bool lessThan(const CRefCountedObject* other) const override;
    virtual bool lessThanEndPoint(const CRpcEndPoint* other) const = 0;
};
