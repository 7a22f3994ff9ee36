#pragma once

#include "ThreadServices/CMessage.h"

class CRemoteRpcEnvelope;

// The transport message that carries one encoded RpcMessage on a connection: always of type 2
// (reliable, with a sequence number) with the RPC flag set.
class CRpcMessage : public CMessage {
public:
    // For sending: type 2, empty payload, RPC flag.
    CRpcMessage();
    // A copy of a received transport message.
    explicit CRpcMessage(const CMessage& received);

    // The payload becomes the envelope's encoding.
    void setEnvelope(const CRemoteRpcEnvelope& envelope);
    // Decodes the payload, read in place, into an empty envelope.
    void getEnvelope(CRemoteRpcEnvelope& envelope) const;
    // The same for any received transport message that carries an envelope, read in place.
    static void readEnvelope(const CMessage& message, CRemoteRpcEnvelope& envelope);
};
