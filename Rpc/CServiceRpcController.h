#pragma once

#include "QXThreads/CRefCountedObject.h"
#include "Rpc/CRpcController.h"

class CService;

// A controller that processes incoming envelopes on the thread of a target service instead of
// the transport's thread: each envelope is handed over as an action. Without a target service
// it processes them at once, on the calling thread.
class CServiceRpcController : public CRpcController {
public:
    // The end point and envelope of one incoming message, retained until the action has run.
    class CExecutionData : public CRefCountedObject {
    public:
        CExecutionData(CRpcEndPoint* endPoint, CRpcEnvelope* envelope);
        ~CExecutionData() override;

        CRpcEndPoint* getEndPoint() const { return endPoint; }
        CRpcEnvelope* getEnvelope() const { return envelope; }

    private:
        CRpcEndPoint* endPoint;
        CRpcEnvelope* envelope;
    };

    CServiceRpcController();
    ~CServiceRpcController() override;

    // Not retained; set once, before the transport delivers anything.
    void setService(CService* target) { service = target; }
    CService* getService() const { return service; }

    void processIncomingEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) override;
    // Runs on the target service's thread.
    void executeIncomingEnvelope(CExecutionData* data);

private:
    CService* service;
};
