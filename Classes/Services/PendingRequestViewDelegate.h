#pragma once

#include "Classes/Services/RefCountedObjectWrapper.h"

#include <memory>

class CRpcClientHandle;
class PendingRequestViewController;

// What a screen does and hears through its RPC request bridge. Every method runs on the main
// thread. Main thread.
class PendingRequestViewDelegate {
public:
    PendingRequestViewDelegate() = default;
    PendingRequestViewDelegate(const PendingRequestViewDelegate&) = delete;
    PendingRequestViewDelegate& operator=(const PendingRequestViewDelegate&) = delete;
    virtual ~PendingRequestViewDelegate() = default;

    // The overlay has faded in: the screen now makes its one call, with the bridge's
    // notificationCallback() as the stub's callback.
    virtual void rpcMakeRequest(PendingRequestViewController* bridge) = 0;
    // The call succeeded: the response (of the call's response type) and the call's handle.
    // The bridge stays up until the screen dismisses it.
    virtual void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge,
                                              const RefCountedObjectWrapper& response,
                                              const CRpcClientHandle* handle) = 0;
    // The call failed (response code 1); the bridge's failure alert follows.
    virtual void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) = 0;
    // The user cancelled the overlay; the call's result still comes later.
    virtual void pendingRequestCancelled(PendingRequestViewController* bridge) = 0;

    // Optional: the server answered with a remote exception (response code 2). True means the
    // screen has dealt with it itself (its own alert, and it dismisses the overlay); a screen
    // that does not override this gets the bridge's remote-exception alert.
    virtual bool rpcCanHandleRemoteExcpetionHandle(PendingRequestViewController* bridge,
                                                   const CRpcClientHandle* handle) {
        (void)bridge;
        (void)handle;
        return false;
    }

    // Goes out of date when this delegate is destroyed; the bridge holds only this.
    std::weak_ptr<PendingRequestViewDelegate*> guard() const { return lifetime; }

private:
    std::shared_ptr<PendingRequestViewDelegate*> lifetime = std::make_shared<PendingRequestViewDelegate*>(this);
};
