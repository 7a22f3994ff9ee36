#pragma once

#include "Rpc/CServiceRpcController.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

class CConnectionRpcEndPoint;

// Test transport: a controller wired back to back with a peer in memory. Every envelope goes
// through the real codec (CRpcMessage and CRemoteRpcEnvelope) and its encoded RpcMessage is
// recorded. Connections are numbers shared by both sides: an envelope sent on connection n
// reaches the peer from a new end point of connection n, as a transport would deliver it.
//
// Delivery is immediate (the peer processes the envelope inside transmit, on the sender's
// thread) or held in the peer's inbox until the test delivers it. With a target service
// (setService) the receiving side processes envelopes on that service's thread.
class CLoopbackRpcController : public CServiceRpcController {
public:
    struct CSent {
        uint32_t connection;
        std::string bytes; // the encoded RpcMessage
    };
    struct CTermination {
        std::string endPoint;
        CRefCountedObject* data;
    };

    CLoopbackRpcController();
    ~CLoopbackRpcController() override;

    static void connect(CLoopbackRpcController& first, CLoopbackRpcController& second);
    // A new end point of the connection, count 1, owned by the caller.
    static CConnectionRpcEndPoint* newEndPoint(uint32_t connection);

    void setImmediate(bool value) { immediate = value; }
    // The next transmit throws a CRpcException instead of sending.
    void failNextTransmit() { failTransmit = true; }

    CRpcEnvelope* createEnvelope(int type, const std::string& serviceSignature) override;
    void transmit(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) override;
    void endPointTerminationDone(CRpcEndPoint* endPoint, CRefCountedObject* data) override;

    // Processes raw RpcMessage bytes as received on the connection. Exceptions of the RPC
    // layer are recorded in errors(), as a service loop would log them.
    void receive(uint32_t connection, const std::string& bytes);
    // Delivers the oldest held envelope; false when none is held.
    bool deliverNext();
    // Delivers the most recently held envelope first; false when none is held.
    bool deliverLatest();
    void deliverAll();
    std::size_t held() const { return inbox.size(); }

    const std::vector<CSent>& sent() const { return sentMessages; }
    const std::vector<std::string>& errors() const { return errorMessages; }
    const std::vector<CTermination>& terminations() const { return terminationRecords; }
    void clearRecords();

private:
    CLoopbackRpcController* peer;
    bool immediate;
    bool failTransmit;
    std::deque<std::pair<uint32_t, std::string>> inbox;
    std::vector<CSent> sentMessages;
    std::vector<std::string> errorMessages;
    std::vector<CTermination> terminationRecords;
};
