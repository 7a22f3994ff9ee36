#include "Rpc/CCFSSLRpcClientService.h"

#include "QXThreads/CAutoPointer.h"
#include "QXThreads/CException.h"
#include "QXThreads/CReleaseOnExit.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRemoteRpcEnvelope.h"
#include "Rpc/CRpcException.h"
#include "Rpc/CRpcMessage.h"
#include "ThreadServices/CMessage.h"
#include "ThreadServices/CService.h"
#include "ThreadServices/CServicePerformAction.h"

namespace {

const int LOG_DEBUG = 0;
const int LOG_ERROR = 4;

} // namespace

CCFSSLRpcClientService::CTerminatingEndPointData::CTerminatingEndPointData()
    : status(0), failureCause(ConnectionFailureCauseUnknown) {}

CCFSSLRpcClientService::CTerminatingEndPointData::~CTerminatingEndPointData() = default;

std::string CCFSSLRpcClientService::CTerminatingEndPointData::toString() const {
    return "TerminatingEndPointData(connectionId=" + connectionId.toString() +
           ",status=" + std::to_string(status) + ",failureCause=" + std::to_string(failureCause) +
           ",error=" + (error ? error->description : "") + ")";
}

CCFSSLRpcClientService::CCFSSLRpcClientService(const std::string& /*name*/) {}

CCFSSLRpcClientService::~CCFSSLRpcClientService() {
    for (auto& entry : endPoints) {
        entry.second->refRelease();
    }
}

CRpcEnvelope* CCFSSLRpcClientService::createEnvelope(int type, const std::string& serviceSignature) {
    return new CRemoteRpcEnvelope(type, serviceSignature);
}

void CCFSSLRpcClientService::transmit(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) {
    auto* connectionEndPoint = dynamic_cast<CConnectionRpcEndPoint*>(endPoint);
    if (connectionEndPoint == nullptr) {
        throw CRpcException("Cannot transmit to end point " +
                            (endPoint != nullptr ? endPoint->toString() : std::string("(null)")) +
                            ": not a connection end point");
    }
    auto* remoteEnvelope = dynamic_cast<CRemoteRpcEnvelope*>(envelope);
    if (remoteEnvelope == nullptr) {
        throw CRpcException("Cannot transmit envelope " +
                            (envelope != nullptr ? envelope->toString() : std::string("(null)")) +
                            ": not a remote envelope");
    }
    CAutoPointer<CRpcMessage> message(new CRpcMessage(), false);
    message.get()->setEnvelope(*remoteEnvelope);
    CRpcMessage* outgoing = message.get();
    message.release();
    // From here the connection service owns the message, also when posting fails.
    send(outgoing, connectionEndPoint->getConnectionId());
}

void CCFSSLRpcClientService::onMessageReceived(const CConnectionId& id, CMessage* message) {
    if ((message->getFlags() & CMessage::FLAG_RPC) == 0) {
        CCFSSLClientService::onMessageReceived(id, message);
        return;
    }
    CAutoPointer<CMessage> received(message, false);
    // Other messages read before this one reach port 2 first.
    flushReceivedMessages();
    try {
        CConnectionRpcEndPoint* endPoint = endPointOf(id);
        auto* envelope = new CRemoteRpcEnvelope();
        CReleaseOnExit envelopeRelease(envelope);
        CRpcMessage::readEnvelope(*message, *envelope);
        processIncomingEnvelope(endPoint, envelope);
    } catch (const QX_Common::CException& exception) {
        log(LOG_DEBUG,
            "Unable to RPC process message " + message->toString() + ": " + exception.getMessage());
    }
}

CConnectionRpcEndPoint* CCFSSLRpcClientService::endPointOf(const CConnectionId& id) {
    auto entry = endPoints.find(id.getId());
    if (entry != endPoints.end()) {
        if (entry->second->getConnectionId() == id) {
            return entry->second;
        }
        entry->second->refRelease();
        endPoints.erase(entry);
    }
    auto* endPoint = new CConnectionRpcEndPoint(id);
    try {
        endPoints.emplace(id.getId(), endPoint);
    } catch (...) {
        endPoint->refRelease();
        throw;
    }
    return endPoint;
}

void CCFSSLRpcClientService::onConnectionStatus(const CConnectionId& id, int status,
                                                ConnectionFailureCause cause,
                                                const Platform::CStreamError* error) {
    // The connection is over: its end point goes from the map (whoever still holds it keeps it).
    auto entry = endPoints.find(id.getId());
    if (entry != endPoints.end()) {
        entry->second->refRelease();
        endPoints.erase(entry);
    }
    auto* data = new CTerminatingEndPointData();
    CReleaseOnExit dataRelease(data);
    data->connectionId = id;
    data->status = status;
    data->failureCause = cause;
    if (error != nullptr) {
        data->error = std::make_unique<Platform::CStreamError>(*error);
    }
    CService* target = getService();
    if (target == nullptr) {
        // Without a target service the controller does all of its work on this thread, as it
        // does for envelopes; the end is held back and reported just the same.
        terminateConnectionEndPoint(data);
        return;
    }
    auto* action = new CAction<CCFSSLRpcClientService, CTerminatingEndPointData*>(
        this, &CCFSSLRpcClientService::terminateConnectionEndPoint, data);
    try {
        target->performAction(action);
    } catch (const QX_Common::CException& exception) {
        // The target no longer takes work (it has stopped); the failed post has deleted the
        // action, and with it the action's hold on the data.
        log(LOG_ERROR,
            "Unable to hand over the end of connection " + id.toString() + ": " + exception.getMessage());
    }
}

void CCFSSLRpcClientService::terminateConnectionEndPoint(CTerminatingEndPointData* data) {
    auto* endPoint = new CConnectionRpcEndPoint(data->connectionId);
    CReleaseOnExit endPointRelease(endPoint);
    terminateEndPoint(endPoint, data);
}

void CCFSSLRpcClientService::endPointTerminationDone(CRpcEndPoint* /*endPoint*/, CRefCountedObject* data) {
    auto* terminating = dynamic_cast<CTerminatingEndPointData*>(data);
    if (terminating == nullptr) {
        return;
    }
    CCFSSLClientService::onConnectionStatus(terminating->connectionId, terminating->status,
                                            terminating->getFailureCause(), terminating->error.get());
    terminating->error.reset();
}
