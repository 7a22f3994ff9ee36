#include "Rpc/CServiceRpcController.h"

#include "Rpc/CRpcEndPoint.h"
#include "Rpc/CRpcEnvelope.h"
#include "ThreadServices/CService.h"
#include "ThreadServices/CServicePerformAction.h"

CServiceRpcController::CExecutionData::CExecutionData(CRpcEndPoint* endPoint, CRpcEnvelope* envelope)
    : endPoint(endPoint), envelope(envelope) {
    endPoint->refRetain();
    envelope->refRetain();
}

CServiceRpcController::CExecutionData::~CExecutionData() {
    envelope->refRelease();
    endPoint->refRelease();
}

CServiceRpcController::CServiceRpcController() : service(nullptr) {}

CServiceRpcController::~CServiceRpcController() = default;

void CServiceRpcController::processIncomingEnvelope(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) {
    if (service == nullptr) {
        CRpcController::processIncomingEnvelope(endPoint, envelope);
        return;
    }
    CExecutionData* data = new CExecutionData(endPoint, envelope);
    auto* action = new CAction<CServiceRpcController, CExecutionData*>(
        this, &CServiceRpcController::executeIncomingEnvelope, data);
    data->refRelease();
    service->performAction(action);
}

void CServiceRpcController::executeIncomingEnvelope(CExecutionData* data) {
    CRpcController::processIncomingEnvelope(data->getEndPoint(), data->getEnvelope());
}
