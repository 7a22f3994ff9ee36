/*
 * Builds envelopes with request id 0 and renders one as a one-line log text of its type, service
 * signature and request id, without its payload.
 */
#include "Rpc/CRpcEnvelope.h"

CRpcEnvelope::CRpcEnvelope() : type(TYPE_NONE), requestId(0) {}

CRpcEnvelope::CRpcEnvelope(int type, const std::string& serviceSignature)
    : type(type), serviceSignature(serviceSignature), requestId(0) {}

CRpcEnvelope::~CRpcEnvelope() = default;

std::string CRpcEnvelope::toString() const {
    return "RpcEnvelope(type=" + std::to_string(type) + ",service=" + serviceSignature +
           ",requestId=" + std::to_string(requestId) + ")";
}
