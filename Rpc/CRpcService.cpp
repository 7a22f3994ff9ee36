/*
 * Runs both roles of one RPC service. On the client side, sendRequest files each outgoing call in
 * two maps, by request id and by end point, under pendingMutex before transmitting.
 * processResponseEnvelope finds the call by id and connection, dispatches the typed result outside
 * the lock, then unfiles it, and endPointTerminated drops every call of a closing connection. On
 * the server side, processRequestEnvelope wraps a request and a fresh response in a server handle
 * and queues it with the controller. processQueuedRequest runs the generated dispatcher, turns
 * exceptions into response codes 2 or 3, and sendResponse transmits the answer and tells the
 * controller the request is done.
 */
#include "Rpc/CRpcService.h"

#include "QXThreads/CException.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/CPinBoard.h"
#include "QXThreads/CPinBoarded.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "Rpc/CRemoteRpcResponseEnvelope.h"
#include "Rpc/CRpcController.h"
#include "Rpc/CRpcEndPoint.h"
#include "Rpc/CRpcEnvelope.h"
#include "Rpc/CRpcExceptionRootCause.h"
#include "Rpc/CRpcRemoteException.h"
#include "Rpc/CRpcRequestEnvelope.h"
#include "Rpc/CRpcResponseEnvelope.h"
#include "Rpc/CRpcServerHandle.h"
#include "RpcRemoteExceptionPinBoard.zelk.h"

#include <google/protobuf/message.h>

#include <vector>

namespace {

const int LOG_NOTICE = 2;

const int RESPONSE_OK = 0;
const int RESPONSE_FAILED = 1;
const int RESPONSE_REMOTE_EXCEPTION = 2;
const int RESPONSE_SERVER_EXCEPTION = 3;

// The same key that CRpcRemoteException copies across exception copies.
const char* const ROOT_CAUSE = "ROOT_CAUSE";

// Releases one reference when the scope ends.
class CReleaser {
public:
    explicit CReleaser(CRefCountedObject* object) : object(object) {}
    ~CReleaser() {
        // A null object is allowed, so a releaser can guard a pointer that may be null.
        if (object != nullptr)
            object->refRelease();
    }
    CReleaser(const CReleaser&) = delete;
    CReleaser& operator=(const CReleaser&) = delete;

private:
    CRefCountedObject* object;
};

} // namespace

// The pending request holds one reference to the handle until it is destroyed, so the handle lasts
// at least as long as the call stays filed.
CRpcService::CPendingRequest::CPendingRequest(uint32_t requestId, int methodSignature,
                                              CRpcClientHandle* handle)
    : requestId(requestId), methodSignature(methodSignature), handle(handle) {
    handle->refRetain();
}

CRpcService::CPendingRequest::~CPendingRequest() {
    handle->refRelease();
}

std::string CRpcService::CPendingRequest::toString() const {
    return "PendingRequest(id=" + std::to_string(requestId) +
           ", methodSignature=" + std::to_string(methodSignature) + ", handle=" + handle->toString() +
           ",created=" + created.toString() + ")";
}

CRpcService::CRpcService(const std::string& serviceSignature, int type, CRpcController* controller)
    : serviceSignature(serviceSignature), type(type), controller(controller) {
    // When registration throws, the constructor fails and no service object is left.
    controller->registerService(serviceSignature, this);
}

CRpcService::~CRpcService() {
    // A destructor must not throw, so a CException from unregistering is only logged.
    try {
        controller->unregisterService(serviceSignature, this);
    } catch (const QX_Common::CException& exception) {
        CLogger::getInstance()->log(LOG_NOTICE, "RPC-" + serviceSignature + ": " + exception.getMessage());
    }
    // The maps release every pending call, its handle and its callback; none is invoked.
}

void CRpcService::processEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) {
    // Envelopes of any other type, such as 0, are ignored.
    if (envelope->getType() == CRpcEnvelope::TYPE_RESPONSE)
        processResponseEnvelope(endPoint, envelope);
    else if (envelope->getType() == CRpcEnvelope::TYPE_REQUEST)
        processRequestEnvelope(endPoint, envelope);
}

// ---- Client side ----

namespace {

bool sameEndPoint(const CRpcEndPoint* sentOn, const CRpcEndPoint* answeredOn) {
    // Two null end points count as the same; one null and one set never do.
    if (sentOn == nullptr || answeredOn == nullptr)
        return sentOn == answeredOn;
    // Equal means neither orders before the other under lessThan, the same test an ordered
    // container uses.
    return !sentOn->lessThan(answeredOn) && !answeredOn->lessThan(sentOn);
}

} // namespace

CRpcClientHandle* CRpcService::sendRequest(CRpcEndPoint* endPoint, int methodSignature,
                                           const google::protobuf::Message& request, CRpcCallback* callback) {
    // The creation reference is released by envelopeReleaser on every path, including the throws
    // below.
    CRpcEnvelope* envelope = controller->createEnvelope(CRpcEnvelope::TYPE_REQUEST, serviceSignature);
    CReleaser envelopeReleaser(envelope);
    auto* payload = dynamic_cast<CRpcRequestEnvelope*>(envelope->getPayload());
    // A request envelope without a request payload is reported instead of dereferencing null.
    if (payload == nullptr)
        throw CRpcException("RPC-" + serviceSignature + ": request envelope without a request part");
    payload->setMethodSignature(methodSignature);
    payload->serializeRequest(request);

    // The call is filed before the envelope leaves: however fast the response comes back, on
    // whichever thread, it finds its pending request.
    envelope->setRequestId(controller->nextRequestId());
    CRpcClientHandle* handle = new CRpcClientHandle(endPoint, envelope->getRequestId(), callback);
    CPendingRequest* pending = new CPendingRequest(envelope->getRequestId(), methodSignature, handle);
    // The handle's creation reference passes to the pending request, which retained it. The
    // pointer returned to the caller is therefore valid only while the call is filed or someone
    // else retains the handle.
    handle->refRelease();
    {
        CThreadMutexLocker locker(&pendingMutex);
        locker.lock();
        // Both maps are filled under one lock, so unfile and endPointTerminated, which take the
        // same lock, always see the call in both or in neither.
        pendingById.insert({pending->getRequestId(), pending});
        pendingByEndPoint.insert({endPoint, pending});
    }

    try {
        // The envelope goes out with the call already filed under the id and the end point.
        controller->transmit(endPoint, envelope);
    } catch (...) {
        // Nothing of the call stays behind, and the callback is the caller's again.
        CPendingRequest* removed = unfile(pending);
        // The callback is taken back before the handle's last reference goes, so releasing the
        // handle does not take a callback that the caller still owns.
        handle->takeCallback();
        // Null when another thread, such as endPointTerminated, already took the call out.
        if (removed != nullptr)
            removed->refRelease();
        // This drops the local reference from new; the maps' references went with unfile and with
        // the release of removed.
        pending->refRelease();
        throw;
    }
    // Only the local reference is dropped; the maps keep the call until its response or its end
    // point's termination takes it out.
    pending->refRelease();
    return handle;
}

CRpcService::CPendingRequest* CRpcService::unfile(CPendingRequest* pending) {
    CThreadMutexLocker locker(&pendingMutex);
    locker.lock();
    auto position = pendingById.find(pending->getRequestId());
    // The call is matched by pointer as well as by id, so a different call filed under the same id
    // is left alone.
    if (position == pendingById.end() || position->second != pending)
        return nullptr;
    // Retained before the maps let go of it, so its destructor, and the handle's and callback's
    // release, cannot run while the lock is held.
    pending->refRetain();
    pendingById.erase(position);
    // The call is filed under the end point it was sent to.
    auto range = pendingByEndPoint.equal_range(pending->getHandle()->getEndPoint());
    // Only this call's entry is erased; other calls to the same end point stay filed.
    for (auto entry = range.first; entry != range.second; ++entry) {
        if (entry->second == pending) {
            pendingByEndPoint.erase(entry);
            break;
        }
    }
    return pending;
}

void CRpcService::processResponseEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) {
    const uint32_t requestId = envelope->getRequestId();
    CPendingRequest* pending = nullptr;
    {
        CThreadMutexLocker locker(&pendingMutex);
        locker.lock();
        auto position = pendingById.find(requestId);
        // Request ids are drawn for the whole controller, so an id alone does not say which
        // peer was asked: only the connection the call went out on may answer it. An answer
        // from any other leaves the call pending for its own peer.
        if (position != pendingById.end() &&
            sameEndPoint(position->second->getHandle()->getEndPoint(), endPoint)) {
            pending = position->second;
            // Retained under the lock, so the call survives a concurrent endPointTerminated while
            // it is dispatched without the lock.
            pending->refRetain();
        }
    }
    if (pending == nullptr)
        throw CRpcException("Invalid response request ID " + std::to_string(requestId));
    CReleaser pendingReleaser(pending);

    CRpcClientHandle* handle = pending->getHandle();
    // A cancelled call gets no callback but is still unfiled below.
    if (!handle->isCancelled()) {
        auto* response = dynamic_cast<CRpcResponseEnvelope*>(envelope->getPayload());
        const int expected = pending->getMethodSignature();
        if (response == nullptr || response->getMethodSignature() != expected) {
            // A response is read as the result of the method that was called: one that names
            // another method would hand the callback a result of the wrong type.
            CLogger::getInstance()->log(
                LOG_NOTICE, "RPC-" + serviceSignature + ": Response to request " + std::to_string(requestId) +
                                " names method " +
                                (response == nullptr ? std::string("none")
                                                     : std::to_string(response->getMethodSignature())) +
                                " instead of " + std::to_string(expected));
            // Example: a call to method 3 answered as method 5 reaches its callback as a failure,
            // with code 1, exception code 0 and an empty result built for method 3.
            handle->setResponseCode(RESPONSE_FAILED);
            handle->setRemoteException(0);
            CRemoteRpcResponseEnvelope failed;
            failed.setMethodSignature(expected);
            failed.setResponseCode(RESPONSE_FAILED);
            dispatchLogged(handle, expected, failed);
        } else {
            const int code = response->getResponseCode();
            if (code != RESPONSE_OK) {
                // Only a non-zero code is copied to the handle; a success leaves the handle's code
                // as it already was.
                handle->setResponseCode(code);
                handle->setRemoteException(
                    code == RESPONSE_REMOTE_EXCEPTION ? response->getRemoteExceptionCode() : 0);
                // A response that carries no pin board leaves the handle's board as it was.
                if (response->getExceptionPinBoard() != nullptr)
                    handle->setExceptionPinBoard(response->getExceptionPinBoard());
            }
            dispatchLogged(handle, expected, *response);
        }
    }

    // Unfiled only after the callback has run; null here means endPointTerminated took the call
    // out meanwhile.
    CPendingRequest* removed = unfile(pending);
    if (removed != nullptr)
        removed->refRelease();
}

void CRpcService::dispatchLogged(CRpcClientHandle* handle, int methodSignature,
                                 CRpcResponseEnvelope& response) {
    // A CException from the dispatcher or the callback is logged here, so processResponseEnvelope
    // still goes on to unfile the call.
    try {
        dispatchResponse(handle, methodSignature, response);
    } catch (const QX_Common::CException& exception) {
        logResponseFailure(exception);
    }
}

void CRpcService::logResponseFailure(const QX_Common::CException& exception) const {
    CLogger::getInstance()->log(LOG_NOTICE, "RPC-" + serviceSignature +
                                                ": Response recieved exception: " + exception.getMessage());
}

void CRpcService::readResponse(CRpcClientHandle* handle, const CRpcResponseEnvelope& response,
                               google::protobuf::Message& message) const {
    // A non-zero code carries no result to parse, so the message stays as the caller constructed
    // it.
    if (response.getResponseCode() != RESPONSE_OK)
        return;
    try {
        response.parseResponse(message);
    } catch (const QX_Common::CException& exception) {
        logResponseFailure(exception);
        // Cleared so that a partly parsed result never reaches the callback.
        message.Clear();
        handle->setResponseCode(RESPONSE_FAILED);
        handle->setRemoteException(0);
    }
}

void CRpcService::endPointTerminated(CRpcEndPoint* endPoint) {
    std::vector<CPendingRequest*> dropped;
    {
        CThreadMutexLocker locker(&pendingMutex);
        locker.lock();
        auto range = pendingByEndPoint.equal_range(endPoint);
        // The calls are collected first, because the loops below change the maps that this range
        // walks.
        for (auto entry = range.first; entry != range.second; ++entry)
            dropped.push_back(entry->second);
        for (CPendingRequest* pending : dropped) {
            // Each call is retained before the maps drop it, so no destructor runs while the lock
            // is held.
            pending->refRetain();
            pendingById.erase(pending->getRequestId());
        }
        while (true) {
            // Entries are taken out one at a time by find until none is left under this end point.
            auto entry = pendingByEndPoint.find(endPoint);
            if (entry == pendingByEndPoint.end())
                break;
            pendingByEndPoint.erase(entry);
        }
    }
    // Handles and callbacks go only now, outside the guard; no callback is invoked.
    for (CPendingRequest* pending : dropped)
        pending->refRelease();
}

// ---- Server side ----

void CRpcService::processRequestEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) {
    // The creation reference to the response is dropped on both paths below once the handle either
    // holds it or failed to be built.
    CRpcEnvelope* response = controller->createEnvelope(CRpcEnvelope::TYPE_RESPONSE, serviceSignature);
    CRpcServerHandle* handle = nullptr;
    try {
        // This also throws std::bad_cast when either envelope's payload is missing or of the wrong
        // kind.
        handle = new CRpcServerHandle(endPoint, this, envelope, response);
    } catch (...) {
        response->refRelease();
        throw;
    }
    response->refRelease();
    // handleReleaser drops the creation reference to the handle when this returns, also when
    // enqueueing throws.
    CReleaser handleReleaser(handle);
    // A terminating end point refuses the request: it is dropped unanswered.
    controller->enqueueServerHandle(this, handle);
}

void CRpcService::processRequest(CRpcServerHandle* handle) {
    // The listener entry point serves a request exactly as processQueuedRequest does.
    processQueuedRequest(handle);
}

// A result of 0 means the implementation answered at once, so the response is sent now. Any other
// result leaves the call unanswered here, for whoever retained the handle to answer through it.
void CRpcService::processQueuedRequest(CRpcServerHandle* handle) {
    int result = 0;
    try {
        result = dispatchRequest(handle);
    } catch (CRpcRemoteException& exception) {
        CRpcResponseEnvelope& response = handle->getResponseEnvelope();
        response.setResponseCode(RESPONSE_REMOTE_EXCEPTION);
        response.setRemoteExceptionCode(exception.getCode());
        // The releaser holds the board's creation reference, and setExceptionPinBoard retains the
        // board for the response, so it lives on with the envelope.
        CRpcRemoteExceptionPinBoard* pinBoard = new CRpcRemoteExceptionPinBoard();
        CReleaser pinBoardReleaser(pinBoard);
        // The causes are added innermost first; see collectRootCauses.
        collectRootCauses(&exception, pinBoard->message());
        response.setExceptionPinBoard(pinBoard);
        sendResponse(handle);
        return;
    } catch (const QX_Common::CException&) {
        // Any other CException is answered with code 3, without an exception code or a pin board.
        handle->getResponseEnvelope().setResponseCode(RESPONSE_SERVER_EXCEPTION);
        sendResponse(handle);
        return;
    }
    if (result == 0)
        sendResponse(handle);
}

void CRpcService::sendResponse(CRpcServerHandle* handle) {
    try {
        controller->sendEnvelope(handle->getEndPoint(), handle->getResponse());
        // The action runs only once sendEnvelope has returned without throwing.
        if (CRpcServerHandle::CCompletionAction* action = handle->getCompletionAction()) {
            action->setParameter(handle);
            action->perform();
        }
    } catch (...) {
        // Whatever went wrong with this answer, the end point's next request must not wait
        // for it forever.
        controller->requestDone(handle);
        throw;
    }
    // Reached only on success, so requestDone runs exactly once whether or not sending or the
    // action threw.
    controller->requestDone(handle);
}

void CRpcService::collectRootCauses(CPinBoarded* source, RpcRemoteExceptionPinBoard& target) {
    CRefCountedObject* cause = source->getPinBoard()->getObject(ROOT_CAUSE);
    // A source with nothing pinned under ROOT_CAUSE ends the chain.
    if (cause == nullptr)
        return;
    if (auto* boarded = dynamic_cast<CPinBoarded*>(cause))
        collectRootCauses(boarded, target);
    if (auto* rootCause = dynamic_cast<CRpcExceptionRootCause*>(cause))
        rootCause->addToPinBoard(target);
}
