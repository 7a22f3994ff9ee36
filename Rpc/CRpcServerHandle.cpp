/*
 * Ties one incoming request to its prepared response while the call is served. The constructor
 * stamps the response payload with code 0, the request's method and its request id, then retains
 * the end point and both envelopes. The destructor releases them and any completion action; the
 * service is not retained. All payload access goes through payloadOf.
 */
#include "Rpc/CRpcServerHandle.h"

#include "Rpc/CRpcEndPoint.h"
#include "Rpc/CRpcEnvelope.h"
#include "Rpc/CRpcRequestEnvelope.h"
#include "Rpc/CRpcResponseEnvelope.h"
#include "Rpc/CRpcService.h"

#include <typeinfo>

namespace {

// The reference dynamic_cast already throws std::bad_cast for a payload of the wrong kind; the
// null test makes a missing payload throw the same instead of dereferencing null.
template <class P> P& payloadOf(const CRpcEnvelope* envelope) {
    CRpcMessagePayload* payload = envelope->getPayload();
    if (payload == nullptr)
        throw std::bad_cast();
    return dynamic_cast<P&>(*payload);
}

} // namespace

CRpcServerHandle::CRpcServerHandle(CRpcEndPoint* endPoint, CRpcService* service, CRpcEnvelope* request,
                                   CRpcEnvelope* response)
    : endPoint(endPoint), service(service), request(request), response(response), completionAction(nullptr) {
    // The payloads are checked and stamped before anything is retained, so a bad_cast here leaves
    // no references to undo.
    CRpcResponseEnvelope& answer = payloadOf<CRpcResponseEnvelope>(response);
    answer.setResponseCode(0);
    answer.setMethodSignature(payloadOf<CRpcRequestEnvelope>(request).getMethodSignature());
    response->setRequestId(request->getRequestId());
    endPoint->refRetain();
    request->refRetain();
    response->refRetain();
}

CRpcServerHandle::~CRpcServerHandle() {
    endPoint->refRelease();
    request->refRelease();
    response->refRelease();
    if (completionAction != nullptr)
        completionAction->refRelease();
}

int CRpcServerHandle::getMethodSignature() const {
    return getRequestEnvelope().getMethodSignature();
}

CRpcRequestEnvelope& CRpcServerHandle::getRequestEnvelope() const {
    return payloadOf<CRpcRequestEnvelope>(request);
}

CRpcResponseEnvelope& CRpcServerHandle::getResponseEnvelope() const {
    return payloadOf<CRpcResponseEnvelope>(response);
}

void CRpcServerHandle::setCompletionAction(CCompletionAction* action) {
    // Retaining before releasing keeps an action alive when the same one is set again.
    if (action != nullptr)
        action->refRetain();
    CCompletionAction* previous = completionAction;
    completionAction = action;
    if (previous != nullptr)
        previous->refRelease();
}

std::string CRpcServerHandle::toString() const {
    return "RpcServerHandle(service=" + service->getSignature() + ",endpoint=" + endPoint->toString() +
           ",request=" + request->toString() + ")";
}
