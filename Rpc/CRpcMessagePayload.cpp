/*
 * Holds the method signature and the shared parse and encode helpers for payload parts that keep
 * their bytes encoded.
 */
#include "Rpc/CRpcMessagePayload.h"

#include "Rpc/CRpcException.h"

#include <google/protobuf/message.h>

CRpcMessagePayload::CRpcMessagePayload() : methodSignature(-1) {}

CRpcMessagePayload::~CRpcMessagePayload() = default;

std::string CRpcMessagePayload::toString() const {
    return "RpcMessagePayload(methodSignature=" + std::to_string(methodSignature) + ")";
}

void CRpcMessagePayload::parseBytes(const std::string& bytes, google::protobuf::Message& message,
                                    const char* failure) {
    // ParsePartialFromArray accepts messages with required fields missing, so IsInitialized is
    // tested as well. Example: bytes lacking a required field pass the first test, fail the second
    // and throw the given description.
    if (!message.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())) ||
        !message.IsInitialized())
        throw CRpcException(failure);
}

void CRpcMessagePayload::serializeBytes(const google::protobuf::Message& message, std::string& bytes,
                                        const char* failure) {
    std::string encoded;
    if (!message.SerializeToString(&encoded))
        throw CRpcException(failure);
    // Swapped in only after SerializeToString has succeeded; encoding straight into bytes would
    // already have changed them.
    bytes.swap(encoded);
}
