#pragma once

#include "QXThreads/CRefCountedObject.h"

#include <cstdint>
#include <string>

class CRpcMessagePayload;

// One RPC message in memory: a request to (type 1) or a response from (type 2) one service,
// marked with its request id, carrying a payload for one method. Type 0 marks an envelope made
// empty for decoding. Whoever creates one holds the first reference.
class CRpcEnvelope : public CRefCountedObject {
public:
    static const int TYPE_NONE = 0;
    static const int TYPE_REQUEST = 1;
    static const int TYPE_RESPONSE = 2;

    CRpcEnvelope();
    CRpcEnvelope(int type, const std::string& serviceSignature);
    CRpcEnvelope(const CRpcEnvelope&) = delete;
    CRpcEnvelope& operator=(const CRpcEnvelope&) = delete;
    ~CRpcEnvelope() override;

    int getType() const { return type; }
    void setType(int value) { type = value; }
    const std::string& getServiceSignature() const { return serviceSignature; }
    void setServiceSignature(const std::string& signature) { serviceSignature = signature; }
    uint32_t getRequestId() const { return requestId; }
    void setRequestId(uint32_t id) { requestId = id; }

    std::string toString() const override;
    // The payload, owned by the envelope; null when the envelope has none.
    virtual CRpcMessagePayload* getPayload() const = 0;

private:
    int type;
    std::string serviceSignature;
    uint32_t requestId;
};
