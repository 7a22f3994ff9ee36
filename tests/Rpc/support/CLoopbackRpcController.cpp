#include "tests/Rpc/support/CLoopbackRpcController.h"

#include "QXThreads/CException.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRemoteRpcEnvelope.h"
#include "Rpc/CRpcException.h"
#include "Rpc/CRpcMessage.h"
#include "ThreadServices/CConnectionId.h"
#include "ThreadServices/CSocketAddress.h"

CLoopbackRpcController::CLoopbackRpcController() : peer(nullptr), immediate(true), failTransmit(false) {}

CLoopbackRpcController::~CLoopbackRpcController() = default;

void CLoopbackRpcController::connect(CLoopbackRpcController& first, CLoopbackRpcController& second) {
    first.peer = &second;
    second.peer = &first;
}

CConnectionRpcEndPoint* CLoopbackRpcController::newEndPoint(uint32_t connection) {
    CSocketAddress address;
    address.setIp("127.0.0.1");
    address.setPort(static_cast<unsigned short>(40000 + connection));
    return new CConnectionRpcEndPoint(CConnectionId(connection, address, ConnectionIdTypeTcp, 0));
}

CRpcEnvelope* CLoopbackRpcController::createEnvelope(int type, const std::string& serviceSignature) {
    return new CRemoteRpcEnvelope(type, serviceSignature);
}

void CLoopbackRpcController::transmit(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) {
    if (failTransmit) {
        failTransmit = false;
        throw CRpcException("Loopback transmit refused");
    }
    const auto& connection = dynamic_cast<const CConnectionRpcEndPoint&>(*endPoint);
    CRpcMessage message;
    message.setEnvelope(dynamic_cast<const CRemoteRpcEnvelope&>(*envelope));
    const std::string bytes(reinterpret_cast<const char*>(message.getPayload()),
                            static_cast<std::size_t>(message.getPayloadSize()));
    const uint32_t id = connection.getConnectionId().getId();
    sentMessages.push_back(CSent{id, bytes});
    if (peer == nullptr)
        return;
    if (immediate)
        peer->receive(id, bytes);
    else
        peer->inbox.emplace_back(id, bytes);
}

void CLoopbackRpcController::receive(uint32_t connection, const std::string& bytes) {
    // The way a transport receives: a transport message with the RPC flag, copied, decoded
    // into a fresh envelope, from a fresh end point of the connection.
    CRpcMessage wire;
    wire.setPayload(bytes.data(), static_cast<int>(bytes.size()));
    const CRpcMessage received(static_cast<const CMessage&>(wire));
    CConnectionRpcEndPoint* endPoint = newEndPoint(connection);
    CRemoteRpcEnvelope* envelope = new CRemoteRpcEnvelope();
    try {
        received.getEnvelope(*envelope);
        processIncomingEnvelope(endPoint, envelope);
    } catch (const QX_Common::CException& exception) {
        errorMessages.push_back(exception.getMessage());
    }
    envelope->refRelease();
    endPoint->refRelease();
}

bool CLoopbackRpcController::deliverNext() {
    if (inbox.empty())
        return false;
    const std::pair<uint32_t, std::string> next = inbox.front();
    inbox.pop_front();
    receive(next.first, next.second);
    return true;
}

bool CLoopbackRpcController::deliverLatest() {
    if (inbox.empty())
        return false;
    const std::pair<uint32_t, std::string> latest = inbox.back();
    inbox.pop_back();
    receive(latest.first, latest.second);
    return true;
}

void CLoopbackRpcController::deliverAll() {
    while (deliverNext()) {
    }
}

void CLoopbackRpcController::endPointTerminationDone(CRpcEndPoint* endPoint, CRefCountedObject* data) {
    terminationRecords.push_back(CTermination{endPoint->toString(), data});
}

void CLoopbackRpcController::clearRecords() {
    sentMessages.clear();
    errorMessages.clear();
    terminationRecords.clear();
}
