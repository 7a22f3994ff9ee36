/*
 * Keeps one CEndPointInfo per end point in a ref-counted map, each with a queue of CRequestInfo
 * records whose front is the request being processed. enqueueServerHandle creates the record on
 * first use and starts a request only when it is alone in the queue, and requestDone pops the
 * front and starts the next. Termination marks the record and reports the drain either at once or
 * when the request in progress finishes; the controller then removes the record. Listener calls
 * can re-enter these methods, so records are held with CHold across them.
 */
#include "Rpc/CRpcEndPointRequestQueue.h"

#include "QXThreads/CIllegalStateException.h"
#include "Rpc/CRpcEndPoint.h"
#include "Rpc/CRpcServerHandle.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A request completed out of turn is a programming error of the caller: stop the process
// whatever the build type.
void require(bool condition, const char* text) {
    if (!condition) {
        std::fprintf(stderr, "CRpcEndPointRequestQueue: Assertion `%s' failed.\n", text);
        std::fflush(stderr);
        std::abort();
    }
}

// Keeps an object alive across a listener call that may drop the container's reference.
class CHold {
public:
    explicit CHold(CRefCountedObject* object) : object(object) { object->refRetain(); }
    ~CHold() { object->refRelease(); }
    CHold(const CHold&) = delete;
    CHold& operator=(const CHold&) = delete;

private:
    CRefCountedObject* object;
};

} // namespace

// The record retains the server handle until it is destroyed; the listener is not retained.
CRpcEndPointRequestQueue::CRequestInfo::CRequestInfo(CRpcServerHandle* handle,
                                                     CProcessRequestListener* listener)
    : serverHandle(handle), listener(listener) {
    serverHandle->refRetain();
}

CRpcEndPointRequestQueue::CRequestInfo::~CRequestInfo() {
    serverHandle->refRelease();
}

std::string CRpcEndPointRequestQueue::CRequestInfo::toString() const {
    return "RequestInfo(serverHandle=" + serverHandle->toString() + ")";
}

CRpcEndPointRequestQueue::CEndPointInfo::CEndPointInfo(CRpcEndPoint* endPoint)
    : endPoint(endPoint), terminating(false), drainedListener(nullptr), data(nullptr) {
    endPoint->refRetain();
}

CRpcEndPointRequestQueue::CEndPointInfo::~CEndPointInfo() {
    while (!requestQueue.empty())
        requestQueue.pop();
    if (data != nullptr)
        data->refRelease();
    endPoint->refRelease();
}

void CRpcEndPointRequestQueue::CEndPointInfo::enqueueServerHandle(CRpcServerHandle* handle,
                                                                  CProcessRequestListener* listener) {
    if (terminating) {
        throw QX_Common::CIllegalStateException("Can't enqueue server handle " + handle->toString() +
                                                " on end point " + endPoint->toString() +
                                                " because it is terminating");
    }
    CRequestInfo* request = new CRequestInfo(handle, listener);
    requestQueue.push(request);
    // Drops the reference from new, leaving the record's life to the queue.
    request->refRelease();
    // Only a request that finds the queue empty starts now; a later one waits until requestDone
    // pops its predecessor. processRequest may call requestDone before returning, which pops this
    // request and starts the next.
    if (requestQueue.size() == 1) {
        CHold hold(this);
        listener->processRequest(handle);
    }
}

void CRpcEndPointRequestQueue::CEndPointInfo::requestDone(CRpcServerHandle* handle) {
    require(requestQueue.size() > 0, "requestQueue.size() > 0");
    // Requests must be finished in arrival order: with A then B queued, finishing B first aborts.
    require(requestQueue.front()->getServerHandle() == handle,
            "requestQueue.front()->getServerHandle() == serverHandle");
    if (terminating) {
        // The listener removes this record, and with it the requests still queued.
        drainedListener->endPointDrained(endPoint, data);
        return;
    }
    requestQueue.pop();
    if (!requestQueue.empty()) {
        CRequestInfo* next = requestQueue.front();
        // The hold keeps the next record alive even if its processRequest finishes synchronously
        // and its requestDone pops it.
        CHold hold(next);
        next->getListener()->processRequest(next->getServerHandle());
    }
}

void CRpcEndPointRequestQueue::CEndPointInfo::terminate(CTerminatingEndPointDrainedListener* listener,
                                                        CRefCountedObject* terminationData) {
    terminating = true;
    drainedListener = listener;
    // The new data is retained before the old is released, so terminating twice with the same
    // object keeps it alive.
    if (terminationData != nullptr)
        terminationData->refRetain();
    if (data != nullptr)
        data->refRelease();
    data = terminationData;
    // With a request in progress, requestDone for that request reports the drain later.
    if (requestQueue.empty())
        listener->endPointDrained(endPoint, data);
}

std::string CRpcEndPointRequestQueue::CEndPointInfo::toString() const {
    return "ServerRequestQueue-" + endPoint->toString();
}

CRpcEndPointRequestQueue::CRpcEndPointRequestQueue() = default;

CRpcEndPointRequestQueue::~CRpcEndPointRequestQueue() = default;

CRpcEndPointRequestQueue::CEndPointInfo* CRpcEndPointRequestQueue::find(CRpcEndPoint* endPoint) const {
    auto position = endPoints.find(endPoint);
    return position == endPoints.end() ? nullptr : position->second;
}

void CRpcEndPointRequestQueue::enqueueServerHandle(CRpcServerHandle* handle,
                                                   CProcessRequestListener* listener) {
    CEndPointInfo* info = find(handle->getEndPoint());
    // The first request on an end point creates its record, and the creation reference is dropped
    // once the map has it.
    if (info == nullptr) {
        info = new CEndPointInfo(handle->getEndPoint());
        endPoints.insert({handle->getEndPoint(), info});
        info->refRelease();
    }
    // Keeps the record alive if the listener call leads to termination, a drain and
    // removeEndPoint.
    CHold hold(info);
    info->enqueueServerHandle(handle, listener);
}

void CRpcEndPointRequestQueue::requestDone(CRpcServerHandle* handle) {
    CEndPointInfo* info = find(handle->getEndPoint());
    // An end point without a record has nothing in progress, so the call is ignored.
    if (info == nullptr)
        return;
    CHold hold(info);
    info->requestDone(handle);
}

void CRpcEndPointRequestQueue::terminateEndPoint(CRpcEndPoint* endPoint,
                                                 CTerminatingEndPointDrainedListener* listener,
                                                 CRefCountedObject* data) {
    CEndPointInfo* info = find(endPoint);
    // No record means no request in progress, so the end point is reported drained at once.
    if (info == nullptr) {
        listener->endPointDrained(endPoint, data);
        return;
    }
    CHold hold(info);
    info->terminate(listener, data);
}

void CRpcEndPointRequestQueue::removeEndPoint(CRpcEndPoint* endPoint) {
    // Called from the drained listener while requestDone or terminateEndPoint may still be on the
    // stack; their CHold keeps the record alive past this erase.
    endPoints.erase(endPoint);
}
