/*
 * Implements the controller's service registries, request-id stamping, routing of incoming
 * envelopes and end-point termination. Services register under a signature in the map of their
 * role, and an incoming request is looked up among servers, a response among clients. Requests
 * from the peer go to requestQueue through enqueueServerHandle and are finished through
 * requestDone, which keeps them serial per end point. terminateEndPoint tells every service, then
 * asks the queue to drain. The queue calls back endPointDrained, which reports to the transport
 * and removes the end point's record.
 */
#include "Rpc/CRpcController.h"

#include "QXThreads/CArgumentException.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "Rpc/CProtobufLogBridge.h"
#include "Rpc/CRpcEnvelope.h"
#include "Rpc/CRpcException.h"
#include "Rpc/CRpcService.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The two service roles compared with CRpcService::getType.
const int ROLE_CLIENT = 0;
const int ROLE_SERVER = 1;

} // namespace

CRpcController::CRpcController() : requestIdCounter(0) {
    // From the first controller on, protobuf's own complaints reach the process log.
    CProtobufLogBridge::install();
}

CRpcController::~CRpcController() = default;

// Picks the registry for a role. An unknown role stops the process here instead of returning, so
// callers only ever get one of the two maps.
std::map<std::string, CRpcService*>& CRpcController::registryOf(int type, const char* function) {
    if (type == ROLE_SERVER)
        return serverRegistry;
    if (type == ROLE_CLIENT)
        return clientRegistry;
    // Only 0 and 1 are service roles; anything else is a programming error.
    std::fprintf(stderr, "CRpcController::%s: invalid service type %d\n", function, type);
    std::fflush(stderr);
    std::abort();
}

void CRpcController::registerService(const std::string& serviceSignature, CRpcService* service) {
    const int type = service->getType();
    std::map<std::string, CRpcService*>& registry = registryOf(type, "registerService");
    if (registry.count(serviceSignature) != 0) {
        throw QX_Common::CArgumentException(type == ROLE_SERVER
                                                ? "Server service signature already registered"
                                                : "Client service signature already registered",
                                            serviceSignature);
    }
    registry[serviceSignature] = service;
}

void CRpcController::unregisterService(const std::string& serviceSignature, CRpcService* service) {
    const int type = service->getType();
    // Unlike registerService, an unknown role is ignored without a message.
    if (type != ROLE_CLIENT && type != ROLE_SERVER)
        return;
    std::map<std::string, CRpcService*>& registry = type == ROLE_SERVER ? serverRegistry : clientRegistry;
    const std::string role = type == ROLE_SERVER ? "Server" : "Client";
    auto position = registry.find(serviceSignature);
    if (position == registry.end())
        throw QX_Common::CArgumentException(role + " service signature not registered", serviceSignature);
    // The same signature held by another service object is refused, so one service cannot remove
    // another's registration.
    if (position->second != service)
        throw QX_Common::CArgumentException(role + " service signature registered to different service",
                                            serviceSignature);
    registry.erase(position);
}

// The first call returns 1, and after 4294967295 the counter wraps to 0. The increment runs under
// the mutex because every connection draws from this counter.
uint32_t CRpcController::nextRequestId() {
    CThreadMutexLocker locker(&mutex);
    locker.lock();
    return ++requestIdCounter;
}

void CRpcController::sendEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) {
    if (envelope->getType() == CRpcEnvelope::TYPE_REQUEST)
        envelope->setRequestId(nextRequestId());
    transmit(endPoint, envelope);
}

void CRpcController::processIncomingEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) {
    CRpcService* service = nullptr;
    const std::map<std::string, CRpcService*>* registry = nullptr;
    if (envelope->getType() == CRpcEnvelope::TYPE_REQUEST)
        registry = &serverRegistry;
    else if (envelope->getType() == CRpcEnvelope::TYPE_RESPONSE)
        registry = &clientRegistry;
    // Types other than request and response leave registry null, so they also end in the
    // unknown-signature exception.
    if (registry != nullptr) {
        auto position = registry->find(envelope->getServiceSignature());
        if (position != registry->end())
            service = position->second;
    }
    if (service == nullptr)
        throw CRpcException("Unknown service signature " + envelope->getServiceSignature());
    service->processEnvelope(endPoint, envelope);
}

// Does nothing here; a transport overrides it.
void CRpcController::endPointTerminationDone(CRpcEndPoint* endPoint, CRefCountedObject* data) {}

void CRpcController::enqueueServerHandle(CRpcService* listener, CRpcServerHandle* handle) {
    requestQueue.enqueueServerHandle(handle, listener);
}

void CRpcController::requestDone(CRpcServerHandle* handle) {
    requestQueue.requestDone(handle);
}

void CRpcController::terminateEndPoint(CRpcEndPoint* endPoint, CRefCountedObject* data) {
    // A service may be unregistered by what runs here, so walk copies of the registries.
    const std::vector<std::pair<std::string, CRpcService*>> clients(clientRegistry.begin(),
                                                                    clientRegistry.end());
    for (const auto& entry : clients)
        entry.second->endPointTerminated(endPoint);
    const std::vector<std::pair<std::string, CRpcService*>> servers(serverRegistry.begin(),
                                                                    serverRegistry.end());
    for (const auto& entry : servers)
        entry.second->endPointTerminated(endPoint);
    // Runs after every service has dropped its calls. If no server request is in progress, the
    // drain, and so endPointDrained, happens before this returns.
    requestQueue.terminateEndPoint(endPoint, this, data);
}

void CRpcController::endPointDrained(CRpcEndPoint* endPoint, CRefCountedObject* data) {
    // The transport hears first; then the end point's queue record is removed, together with any
    // requests still queued behind the finished one.
    endPointTerminationDone(endPoint, data);
    requestQueue.removeEndPoint(endPoint);
}
