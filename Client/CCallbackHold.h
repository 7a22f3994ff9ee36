#pragma once

#include "Rpc/CRpcCallback.h"

#include <memory>

// Keeps a call's callback until the send has taken it. A send that throws hands the callback
// back to its caller; the hold deletes it then, unless sent() said the call went out.
class CCallbackHold {
public:
    CCallbackHold() = default;
    CCallbackHold(const CCallbackHold&) = delete;
    CCallbackHold& operator=(const CCallbackHold&) = delete;

    // Holds the callback and returns it, for the send.
    CRpcCallback* hold(CRpcCallback* callback) {
        held.reset(callback);
        return callback;
    }
    // The call went out: its handle owns the callback now.
    void sent() { (void)held.release(); }

private:
    std::unique_ptr<CRpcCallback> held;
};
