#pragma once

// A client whose sends can be made to fail: its transport throws on every request of a service
// (or of every service) while told to, and its broadcast receiver throws on every media packet.

#include "Client/CAudioBroadcastReceiverService.h"
#include "Client/CDistributedGandryClient.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CRpcEnvelope.h"
#include "Rpc/CRpcException.h"
#include "ThreadServices/CPacketMessage.h"

#include <atomic>
#include <string>

namespace ClientTests {

// Throws "Transport refused" for the requests to the service (every service when empty) while
// `refuse` holds.
class CRefusingTransport : public CCFSSLRpcClientService {
public:
    CRefusingTransport(const std::atomic<bool>& refuse, std::string service = std::string())
        : CCFSSLRpcClientService("gandry"), refuse(refuse), service(std::move(service)) {}

    void transmit(CRpcEndPoint* endPoint, CRpcEnvelope* envelope) override {
        if (refuse && envelope->getType() == CRpcEnvelope::TYPE_REQUEST &&
            (service.empty() || envelope->getServiceSignature() == service)) {
            throw CRpcException("Transport refused");
        }
        CCFSSLRpcClientService::transmit(endPoint, envelope);
    }

private:
    const std::atomic<bool>& refuse;
    const std::string service;
};

// Throws "Receiver refused" for every outgoing media packet while `refuse` holds.
class CRefusingReceiver : public CAudioBroadcastReceiverService {
public:
    explicit CRefusingReceiver(const std::atomic<bool>& refuse) : refuse(refuse) {}

    void postMessage(CServiceMessage* message, CService* source) override {
        if (refuse && message->getType() == CServiceMessage::TYPE_PACKET &&
            static_cast<CPacketMessage*>(message)->getDirection() == CPacketMessage::DIRECTION_OUTGOING) {
            throw QX_Common::CException("Receiver refused");
        }
        CAudioBroadcastReceiverService::postMessage(message, source);
    }

private:
    const std::atomic<bool>& refuse;
};

// A client whose every request and media packet fails to go out while `refuse` holds.
class CRefusingClient : public CDistributedGandryClient {
public:
    ~CRefusingClient() override {
        // The transport's and the worker's threads call into this object: its connections are
        // closed and its worker ends before this class's part does.
        disconnect();
        stop();
    }

    std::atomic<bool> refuse{false};

protected:
    CCFSSLRpcClientService* createTransport() override { return new CRefusingTransport(refuse); }
    CAudioBroadcastReceiverService* createReceiver() override { return new CRefusingReceiver(refuse); }
};

} // namespace ClientTests
