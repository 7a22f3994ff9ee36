#pragma once

// The stand-in for the client core in the transport's benchmarks: the service the RPC
// transport reports its connections to and on whose worker the answers' callbacks run.

#include "ThreadServices/CConnectionStatusUpdateMessage.h"
#include "ThreadServices/CSymmetricService.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CTransportOwner : public CSymmetricService {
public:
    CTransportOwner() : CSymmetricService("BenchOwner", 1) { defineInputQueue(); }
    ~CTransportOwner() override { stop(); }

    // The id of the next connection established; 0 when one could not be made or none came
    // within 30 seconds.
    uint32_t waitForOutcome() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return outcome; });
        const uint32_t id = outcome ? established : 0;
        outcome = false;
        return id;
    }

protected:
    bool handleMessage(CServiceMessage* message) override {
        if (message->getType() == CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE) {
            auto* update = static_cast<CConnectionStatusUpdateMessage*>(message);
            std::lock_guard<std::mutex> lock(mutex);
            if (update->getStatus() == CConnectionStatusUpdateMessage::STATUS_ESTABLISHED) {
                established = update->getConnectionId().getId();
                outcome = true;
            } else if (update->getStatus() == CConnectionStatusUpdateMessage::STATUS_COULD_NOT_CONNECT) {
                established = 0;
                outcome = true;
            }
            changed.notify_all();
        }
        return false;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool outcome = false;
    uint32_t established = 0;
};
