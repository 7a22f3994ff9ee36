#pragma once

#include "QXThreads/CRefCountedMap.h"
#include "QXThreads/CRefCountedMultimap.h"
#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CThreadMutex.h"
#include "QXThreads/CTimeStamp.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcEndPoint.h"
#include "Rpc/CRpcEndPointRequestQueue.h"
#include "Rpc/CRpcException.h"
#include "Rpc/CRpcServerHandle.h"
#include "Rpc/CRpcTypedCallback.h"

#include <cstdint>
#include <string>

namespace google::protobuf {
class Message;
}
namespace QX_Common {
class CException;
}
class CPinBoarded;
class CRpcCallback;
class CRpcController;
class CRpcEnvelope;
class CRpcResponseEnvelope;
class RpcRemoteExceptionPinBoard;

// Base of every generated service class: one object per service name and role, registered
// with a controller. In the client role (0) it sends requests and matches their responses to
// the callers' callbacks; in the server role (1) it answers the peer's requests through its
// implementation. The generated class supplies the two dispatchers.
class CRpcService : public CRpcEndPointRequestQueue::CProcessRequestListener {
public:
    // One outstanding call. Holds the caller's handle for as long as the call is pending.
    class CPendingRequest : public CRefCountedObject {
    public:
        CPendingRequest(uint32_t requestId, int methodSignature, CRpcClientHandle* handle);
        ~CPendingRequest() override;

        uint32_t getRequestId() const { return requestId; }
        int getMethodSignature() const { return methodSignature; }
        CRpcClientHandle* getHandle() const { return handle; }
        std::string toString() const override;

    private:
        uint32_t requestId;
        int methodSignature;
        CRpcClientHandle* handle;
        QX_Unix::CTimeStamp created;
    };

    // Registers the service with the controller under its signature and role; a second
    // service of the same signature and role is refused (QX_Common::CArgumentException).
    CRpcService(const std::string& serviceSignature, int type, CRpcController* controller);
    CRpcService(const CRpcService&) = delete;
    CRpcService& operator=(const CRpcService&) = delete;
    // Unregisters, then drops every pending call without invoking its callback.
    ~CRpcService() override;

    const std::string& getSignature() const { return serviceSignature; }
    int getType() const { return type; }
    CRpcController* getController() const { return controller; }

    // Called by the controller for every envelope routed here.
    void processEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope);
    // Drops the calls pending on the end point; no callback runs.
    void endPointTerminated(CRpcEndPoint* endPoint);

    // Client side. Sends the request for the method (its zero-based schema index) and files
    // the call; the handle takes the callback (null is allowed). The returned handle is not
    // retained for the caller. When sending throws, nothing stays filed and the callback is
    // still the caller's.
    CRpcClientHandle* sendRequest(CRpcEndPoint* endPoint, int methodSignature,
                                  const google::protobuf::Message& request, CRpcCallback* callback);
    // CRpcException "Invalid response request ID " + id when no call is pending under the id
    // on that end point (a call is answered only by the connection it was sent on).
    void processResponseEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope);

    // Server side.
    void processRequestEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope);
    void processRequest(CRpcServerHandle* handle) override;
    void processQueuedRequest(CRpcServerHandle* handle);
    // Sends the handle's response and lets the end point's next request run.
    void sendResponse(CRpcServerHandle* handle);
    // Adds the root causes pinned under "ROOT_CAUSE" (and under their own "ROOT_CAUSE", and so
    // on) to the pin board message, innermost cause first.
    static void collectRootCauses(CPinBoarded* source, RpcRemoteExceptionPinBoard& target);

    // Generated per service. dispatchRequest decodes the request, calls the implementation and
    // returns its result (0: answer now). dispatchResponse builds the typed result (parsed only
    // for response code 0) and invokes the handle's callback with it.
    virtual int dispatchRequest(CRpcServerHandle* handle) = 0;
    virtual void dispatchResponse(CRpcClientHandle* handle, int methodSignature,
                                  CRpcResponseEnvelope& response) = 0;

protected:
    // For dispatchRequest, one rpc: parses the request into a new wrapper W, lets the
    // implementation's operation fill an R and, when the operation answers at once (0), encodes
    // it as the response. Returns the operation's result. The wrapper is held for the call
    // only; an operation that keeps it retains it.
    template <class I, class W, class R>
    int serveRequest(CRpcServerHandle* handle, I* impl,
                     int (I::*operation)(CRpcEndPoint*, W*, R*, CRpcServerHandle*));
    // For dispatchResponse, one rpc: reads the result into a new wrapper W (readResponse) and
    // hands it to the callback (invokeCallback); the callback retains what it keeps.
    template <class W>
    void deliverResponse(CRpcClientHandle* handle, const CRpcResponseEnvelope& response) const;
    // For deliverResponse: parses a successful response into the message. A success whose
    // bytes do not parse is logged and turns the call into a failed one (code 1) with an
    // empty result, so that its caller still hears of it.
    void readResponse(CRpcClientHandle* handle, const CRpcResponseEnvelope& response,
                      google::protobuf::Message& message) const;
    // For deliverResponse: stores the result in the handle's callback and invokes it; does
    // nothing without a callback.
    template <class T> void invokeCallback(CRpcClientHandle* handle, T* response) const;

private:
    void dispatchLogged(CRpcClientHandle* handle, int methodSignature, CRpcResponseEnvelope& response);
    void logResponseFailure(const QX_Common::CException& exception) const;
    // Takes the pending request out of both maps, if it is still filed; the caller releases
    // the reference returned (null when it was not filed) after the guard is dropped.
    CPendingRequest* unfile(CPendingRequest* pending);

    std::string serviceSignature;
    int type;
    CRpcController* controller;
    // Guards the two maps between the sending threads and the thread that processes
    // responses; never held while a dispatcher or callback runs.
    mutable CThreadMutex pendingMutex;
    CRefCountedMap<uint32_t, CPendingRequest*> pendingById;
    CRefCountedMultimap<CRpcEndPoint*, CPendingRequest*> pendingByEndPoint;
};

template <class T> void CRpcService::invokeCallback(CRpcClientHandle* handle, T* response) const {
    CRpcCallback* callback = handle->getCallback();
    if (callback == nullptr)
        return;
    if (auto* typed = dynamic_cast<CRpcTypedCallback<T>*>(callback))
        typed->setResponse(response);
    else if (auto* any = dynamic_cast<CRpcTypedCallback<CRefCountedObject>*>(callback))
        any->setResponse(response);
    else
        throw CRpcException("Callback of request " + std::to_string(handle->getRequestId()) +
                            " does not take the response of its method");
    callback->invoke(handle);
}

template <class I, class W, class R>
int CRpcService::serveRequest(CRpcServerHandle* handle, I* impl,
                              int (I::*operation)(CRpcEndPoint*, W*, R*, CRpcServerHandle*)) {
    if (impl == nullptr)
        throw CRpcException("No implementation serves " + serviceSignature);
    W* request = new W();
    try {
        handle->getRequestEnvelope().parseRequest(request->message());
        R response;
        const int result = (impl->*operation)(handle->getEndPoint(), request, &response, handle);
        if (result == 0)
            handle->getResponseEnvelope().serializeResponse(response);
        request->refRelease();
        return result;
    } catch (...) {
        request->refRelease();
        throw;
    }
}

template <class W>
void CRpcService::deliverResponse(CRpcClientHandle* handle, const CRpcResponseEnvelope& response) const {
    W* result = new W();
    try {
        readResponse(handle, response, result->message());
        invokeCallback(handle, result);
    } catch (...) {
        result->refRelease();
        throw;
    }
    result->refRelease();
}
