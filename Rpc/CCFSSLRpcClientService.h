#pragma once

#include "Platform/CStreamError.h"
#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/ConnectionFailureCause.h"
#include "Rpc/CServiceRpcController.h"
#include "ThreadServices/CCFSSLClientService.h"
#include "ThreadServices/CConnectionId.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CConnectionRpcEndPoint;
class CMessage;
class CRpcEndPoint;
class CRpcEnvelope;

// Carries the RPC protocol over the stream connections: one object is both the connection
// service and the RPC controller whose envelopes travel on those connections. Received
// messages with the RPC flag become envelopes processed on the target service's thread; every
// envelope sent goes out as an RPC transport message on its end point's connection; and the end
// of a connection reaches the owner only once the RPC layer has dropped the connection's
// pending calls and answered the request from it that was in progress.
class CCFSSLRpcClientService : public CCFSSLClientService, public CServiceRpcController {
public:
    // What is known of a connection whose end is being held back until its end point drains.
    class CTerminatingEndPointData : public CRefCountedObject {
    public:
        CTerminatingEndPointData();
        // Frees the error it still holds.
        ~CTerminatingEndPointData() override;

        const CConnectionId& getConnectionId() const { return connectionId; }
        int getStatus() const { return status; }
        ConnectionFailureCause getFailureCause() const {
            return static_cast<ConnectionFailureCause>(failureCause);
        }
        // Null when the transport reported none.
        const Platform::CStreamError* getError() const { return error.get(); }

        std::string toString() const override;

    private:
        friend class CCFSSLRpcClientService;

        CConnectionId connectionId;
        int status;
        int failureCause;
        std::unique_ptr<Platform::CStreamError> error;
    };

    // The name is not used: the service keeps the connection service's name in its logs and
    // thread names. Set the target service and connect ports 2 and 3 before opening
    // connections.
    explicit CCFSSLRpcClientService(const std::string& name);
    // The controller part goes first, then the connection service. Stop the service first.
    ~CCFSSLRpcClientService() override;

    // A new remote envelope of the type for the service; the caller owns the one reference.
    CRpcEnvelope* createEnvelope(int type, const std::string& serviceSignature) override;
    // Posts the encoded envelope on the end point's connection. The end point must be a
    // connection end point and the envelope a remote one (CRpcException otherwise); an encoding
    // failure reaches the caller and nothing is posted.
    void transmit(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) override;
    // Reports the held end of the connection to the owner, now that its end point has drained.
    void endPointTerminationDone(CRpcEndPoint* endPoint, CRefCountedObject* data) override;

    // The termination action: runs on the target service's thread.
    void terminateConnectionEndPoint(CTerminatingEndPointData* data);

protected:
    void onMessageReceived(const CConnectionId& id, CMessage* message) override;
    void onConnectionStatus(const CConnectionId& id, int status, ConnectionFailureCause cause,
                            const Platform::CStreamError* error) override;

private:
    // The end point of the connection, made with its first message and served to every later
    // one (end points are equal by connection id, so the one object stands for all); on the
    // transport's thread. Borrowed: the map keeps the reference.
    CConnectionRpcEndPoint* endPointOf(const CConnectionId& id);

    // The end points of the open connections that have delivered RPC messages, by connection
    // number; each holds one reference, given up when its connection ends.
    std::map<uint32_t, CConnectionRpcEndPoint*> endPoints;
};
