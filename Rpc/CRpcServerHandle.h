#pragma once

#include "QXThreads/CPinBoarded.h"
#include "QXThreads/CRefCountedObject.h"
#include "Rpc/CRpcRequestEnvelope.h"
#include "Rpc/CRpcResponseEnvelope.h"
#include "ThreadServices/CServicePerformAction.h"

#include <string>

class CRpcEndPoint;
class CRpcEnvelope;
class CRpcService;

// One call from the peer while it is served: the end point it came from, the serving service,
// the request as received and the response being prepared (code 0, the request's method and
// request id). An implementation that answers later retains it and answers through it.
class CRpcServerHandle : public CRefCountedObject, public CPinBoarded {
public:
    typedef CActionTypedBase<CRpcServerHandle*> CCompletionAction;

    // Retains the end point and both envelopes.
    CRpcServerHandle(CRpcEndPoint* endPoint, CRpcService* service, CRpcEnvelope* request,
                     CRpcEnvelope* response);
    CRpcServerHandle(const CRpcServerHandle&) = delete;
    CRpcServerHandle& operator=(const CRpcServerHandle&) = delete;
    ~CRpcServerHandle() override;

    CRpcEndPoint* getEndPoint() const { return endPoint; }
    CRpcService* getService() const { return service; }
    int getMethodSignature() const;
    // The request's and the response's payloads; std::bad_cast when a payload is of the other kind.
    CRpcRequestEnvelope& getRequestEnvelope() const;
    CRpcResponseEnvelope& getResponseEnvelope() const;
    CRpcEnvelope* getRequest() const { return request; }
    CRpcEnvelope* getResponse() const { return response; }

    // Performed, with this handle as its parameter, right after the response has been sent.
    CCompletionAction* getCompletionAction() const { return completionAction; }
    // Retains the action (an action starts at count 0, so this adopts it).
    void setCompletionAction(CCompletionAction* action);

    std::string toString() const override;

private:
    CRpcEndPoint* endPoint;
    CRpcService* service;
    CRpcEnvelope* request;
    CRpcEnvelope* response;
    CCompletionAction* completionAction;
};
