#pragma once

#include "Rpc/CRpcEnvelope.h"

#include <memory>
#include <string>

class CDataBuffer;

// An envelope that travels between processes: it encodes to and decodes from the wire message
// RpcMessage. Type 1 carries a CRemoteRpcRequestEnvelope, type 2 a CRemoteRpcResponseEnvelope,
// any other type no payload.
class CRemoteRpcEnvelope : public CRpcEnvelope {
public:
    // Empty (type 0, no payload): the receive path decodes into it.
    CRemoteRpcEnvelope();
    CRemoteRpcEnvelope(int type, const std::string& serviceSignature);
    ~CRemoteRpcEnvelope() override;

    CRpcMessagePayload* getPayload() const override { return payload.get(); }

    // Fills the buffer with the encoded RpcMessage, allocated at its exact size. Throws
    // CRpcException for a type other than 1 and 2 or a failing encoder; the envelope is left
    // unchanged either way.
    void encodeEnvelope(CDataBuffer& buffer) const;
    // Reads an RpcMessage; called once, on an empty envelope. The envelope itself is read
    // without insisting on required fields (they read as 0 or empty); the method payloads
    // inside are checked when they are parsed. A failure leaves the envelope as far as it got.
    void decodeEnvelope(const CDataBuffer& buffer);

    std::string toString() const override;

private:
    std::unique_ptr<CRpcMessagePayload> payload;
};
