#pragma once

#include "Rpc/CRpcRequestEnvelope.h"

#include <string>

class RpcRequestMessage;

// The request part of an envelope that travels between processes: it keeps the request
// message's encoding and maps onto the wire message RpcRequestMessage.
class CRemoteRpcRequestEnvelope : public CRpcRequestEnvelope {
public:
    CRemoteRpcRequestEnvelope();
    ~CRemoteRpcRequestEnvelope() override;

    void readFromMessage(const RpcRequestMessage& message);
    void writeToMessage(RpcRequestMessage& message) const;

    void parsePayload(google::protobuf::Message& message) const override;
    void serializePayload(const google::protobuf::Message& message) override;

    const std::string& getPayloadBytes() const { return payloadBytes; }

private:
    std::string payloadBytes;
};
