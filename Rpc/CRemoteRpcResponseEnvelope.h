#pragma once

#include "Rpc/CRpcResponseEnvelope.h"

#include <string>

class RpcResponseMessage;

// The response part of an envelope that travels between processes: it keeps the result's
// encoding and maps onto the wire message RpcResponseMessage.
class CRemoteRpcResponseEnvelope : public CRpcResponseEnvelope {
public:
    CRemoteRpcResponseEnvelope();
    ~CRemoteRpcResponseEnvelope() override;

    void readFromMessage(const RpcResponseMessage& message);
    void writeToMessage(RpcResponseMessage& message) const;

    void parsePayload(google::protobuf::Message& message) const override;
    void serializePayload(const google::protobuf::Message& message) override;

    const std::string& getPayloadBytes() const { return payloadBytes; }

private:
    std::string payloadBytes;
};
