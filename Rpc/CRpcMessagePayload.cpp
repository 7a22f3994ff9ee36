#include "Rpc/CRpcMessagePayload.h"

CRpcMessagePayload::CRpcMessagePayload() : methodSignature(-1) {}

CRpcMessagePayload::~CRpcMessagePayload() = default;

std::string CRpcMessagePayload::toString() const {
    return "RpcMessagePayload(methodSignature=" + std::to_string(methodSignature) + ")";
}
