#pragma once

#include "QXThreads/CThreadMutex.h"
#include "Rpc/CRpcEndPointRequestQueue.h"

#include <cstdint>
#include <map>
#include <string>

class CRefCountedObject;
class CRpcEndPoint;
class CRpcEnvelope;
class CRpcServerHandle;
class CRpcService;

// The hub between the RPC services and a transport: the registries of services by signature
// (client role 0: this side calls them; server role 1: the peer calls them), the request-id
// counter shared by every connection of the transport, the routing of incoming envelopes, the
// per-end-point queue of incoming requests, and the termination of an end point. The transport
// implements createEnvelope and transmit.
class CRpcController : public CRpcEndPointRequestQueue::CTerminatingEndPointDrainedListener {
public:
    CRpcController();
    CRpcController(const CRpcController&) = delete;
    CRpcController& operator=(const CRpcController&) = delete;
    // Registered services are not told; they are not the controller's.
    ~CRpcController() override;

    void endPointDrained(CRpcEndPoint* endPoint, CRefCountedObject* data) override;
    // A new envelope of the type for the service, with its empty payload; the caller owns it.
    virtual CRpcEnvelope* createEnvelope(int type, const std::string& serviceSignature) = 0;
    // Routes a request to the server registry and a response to the client registry;
    // CRpcException "Unknown service signature " + signature when nobody takes it.
    virtual void processIncomingEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope);
    // Puts the envelope on its way to the end point, on the calling thread.
    virtual void transmit(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) = 0;
    // The transport learns here that a terminated end point has drained.
    virtual void endPointTerminationDone(CRpcEndPoint* endPoint, CRefCountedObject* data);

    // QX_Common::CArgumentException when the signature is already registered in the role.
    void registerService(const std::string& serviceSignature, CRpcService* service);
    void unregisterService(const std::string& serviceSignature, CRpcService* service);
    // 1 first; one counter for every connection of this controller.
    uint32_t nextRequestId();
    // A request (type 1) is stamped with the next request id, a response keeps its request's.
    void sendEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope);

    void enqueueServerHandle(CRpcService* listener, CRpcServerHandle* handle);
    void requestDone(CRpcServerHandle* handle);
    // Every service drops its pending calls on the end point (no callback runs); the end
    // point's server requests drain, then endPointTerminationDone reports it.
    void terminateEndPoint(CRpcEndPoint* endPoint, CRefCountedObject* data);

private:
    std::map<std::string, CRpcService*>& registryOf(int type, const char* function);

    CThreadMutex mutex;
    uint32_t requestIdCounter;
    std::map<std::string, CRpcService*> clientRegistry;
    std::map<std::string, CRpcService*> serverRegistry;
    CRpcEndPointRequestQueue requestQueue;
};
