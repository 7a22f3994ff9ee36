#pragma once

#include "Rpc/CRpcMessagePayload.h"

// The request part of an envelope: which method is called and its encoded argument.
class CRpcRequestEnvelope : public CRpcMessagePayload {
public:
    // "Unable to parse request payload" when the bytes do not decode or lack a required field.
    void parseRequest(google::protobuf::Message& message) const { parsePayload(message); }
    void serializeRequest(const google::protobuf::Message& message) { serializePayload(message); }
};
