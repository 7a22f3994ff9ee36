#pragma once

class CRpcClientHandle;

// The receiver of one call's result. Callers create one with plain new and hand it to a client
// call; from then on the call's client handle owns it and deletes it.
class CRpcCallback {
public:
    CRpcCallback() = default;
    CRpcCallback(const CRpcCallback&) = delete;
    CRpcCallback& operator=(const CRpcCallback&) = delete;
    virtual ~CRpcCallback() = default;

    virtual void invoke(CRpcClientHandle* handle) = 0;
};
