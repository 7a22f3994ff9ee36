#pragma once

#include "QXThreads/CPinBoarded.h"
#include "QXThreads/CRefCountedObject.h"

#include <atomic>
#include <cstdint>
#include <string>

class CRpcCallback;
class CRpcEndPoint;
class CRpcRemoteExceptionPinBoard;

// The caller's view of one call: where it went, its request id, the callback it owns, and,
// once a failed response has come, the response code, the remote exception code and the
// root-cause pin board. It lives as long as the call's pending request unless the caller
// retains it. Its own pin board (from CPinBoarded) is free for callers.
class CRpcClientHandle : public CRefCountedObject, public CPinBoarded {
public:
    // Retains the end point and takes the callback (which may be null).
    CRpcClientHandle(CRpcEndPoint* endPoint, uint32_t requestId, CRpcCallback* callback);
    CRpcClientHandle(const CRpcClientHandle&) = delete;
    CRpcClientHandle& operator=(const CRpcClientHandle&) = delete;
    ~CRpcClientHandle() override;

    CRpcEndPoint* getEndPoint() const { return endPoint; }
    uint32_t getRequestId() const { return requestId; }
    // The owned callback, or null.
    CRpcCallback* getCallback() const { return callback; }
    // Hands the callback back to the caller: the handle no longer owns it.
    CRpcCallback* takeCallback();

    bool hasError() const { return responseCode != 0; }
    int getResponseCode() const { return responseCode; }
    void setResponseCode(int code) { responseCode = code; }
    int getRemoteException() const { return remoteException; }
    void setRemoteException(int code) { remoteException = code; }
    // Null or the board; not retained for the caller.
    CRpcRemoteExceptionPinBoard* getExceptionPinBoard() const { return exceptionPinBoard; }
    // Retains the new board, then releases the one held before.
    void setExceptionPinBoard(CRpcRemoteExceptionPinBoard* pinBoard);

    // Any thread may cancel: a response that arrives afterwards records nothing here and
    // invokes no callback.
    void cancel() { cancelled.store(true); }
    bool isCancelled() const { return cancelled.load(); }

    std::string toString() const override;

private:
    CRpcEndPoint* endPoint;
    uint32_t requestId;
    CRpcCallback* callback;
    int responseCode;
    int remoteException;
    CRpcRemoteExceptionPinBoard* exceptionPinBoard;
    std::atomic<bool> cancelled;
};
