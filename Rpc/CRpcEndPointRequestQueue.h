#pragma once

#include "QXThreads/CRefCountedMap.h"
#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CRefCountedQueue.h"
#include "Rpc/CRpcEndPoint.h"

#include <string>

class CRpcServerHandle;

// Runs the requests that the peer sends on one end point strictly one after another, and
// holds back the end of a terminating end point until the request in progress there has been
// answered. Takes no lock: it is used only on the thread that processes incoming envelopes.
class CRpcEndPointRequestQueue {
public:
    // Processes a request when its turn comes (the serving service).
    class CProcessRequestListener {
    public:
        virtual ~CProcessRequestListener() = default;
        virtual void processRequest(CRpcServerHandle* handle) = 0;
    };

    // Told when a terminating end point has no request in progress any more (the controller).
    class CTerminatingEndPointDrainedListener {
    public:
        virtual ~CTerminatingEndPointDrainedListener() = default;
        virtual void endPointDrained(CRpcEndPoint* endPoint, CRefCountedObject* data) = 0;
    };

    // One queued request and who processes it (not retained).
    class CRequestInfo : public CRefCountedObject {
    public:
        CRequestInfo(CRpcServerHandle* handle, CProcessRequestListener* listener);
        ~CRequestInfo() override;

        CRpcServerHandle* getServerHandle() const { return serverHandle; }
        CProcessRequestListener* getListener() const { return listener; }
        std::string toString() const override;

    private:
        CRpcServerHandle* serverHandle;
        CProcessRequestListener* listener;
    };

    // The queue of one end point; its front request is the one in progress.
    class CEndPointInfo : public CRefCountedObject {
    public:
        explicit CEndPointInfo(CRpcEndPoint* endPoint);
        ~CEndPointInfo() override;

        void enqueueServerHandle(CRpcServerHandle* handle, CProcessRequestListener* listener);
        void requestDone(CRpcServerHandle* handle);
        void terminate(CTerminatingEndPointDrainedListener* listener, CRefCountedObject* data);

        std::string toString() const override;

    private:
        CRpcEndPoint* endPoint;
        CRefCountedQueue<CRequestInfo*> requestQueue;
        bool terminating;
        CTerminatingEndPointDrainedListener* drainedListener;
        CRefCountedObject* data;
    };

    CRpcEndPointRequestQueue();
    CRpcEndPointRequestQueue(const CRpcEndPointRequestQueue&) = delete;
    CRpcEndPointRequestQueue& operator=(const CRpcEndPointRequestQueue&) = delete;
    ~CRpcEndPointRequestQueue();

    // Queues the request behind its end point's others and starts it at once when it is the
    // only one. A terminating end point refuses it with QX_Common::CIllegalStateException.
    void enqueueServerHandle(CRpcServerHandle* handle, CProcessRequestListener* listener);
    // The request at the front of its end point's queue has been answered: start the next,
    // or, when the end point is terminating, report it drained.
    void requestDone(CRpcServerHandle* handle);
    void terminateEndPoint(CRpcEndPoint* endPoint, CTerminatingEndPointDrainedListener* listener,
                           CRefCountedObject* data);
    // Drops the end point's record with whatever is still queued on it.
    void removeEndPoint(CRpcEndPoint* endPoint);

private:
    CEndPointInfo* find(CRpcEndPoint* endPoint) const;

    CRefCountedMap<CRpcEndPoint*, CEndPointInfo*> endPoints;
};
