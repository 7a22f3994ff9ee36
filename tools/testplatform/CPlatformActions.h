#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace google::protobuf {
class MessageLite;
}

namespace TestPlatform {

// What the protocol state may ask of the platform's loop: calls to clients, timers and the end
// of a connection. Everything runs on the loop thread.
class CPlatformActions {
public:
    virtual ~CPlatformActions() = default;
    // Sends a request to the client on the connection; returns its request id, 0 when the
    // connection is gone.
    virtual uint32_t callClient(int connectionId, const std::string& service, uint32_t method,
                                const google::protobuf::MessageLite& request) = 0;
    // Runs the task on the loop after the delay; returns an id for cancel.
    virtual int schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual void cancel(int timerId) = 0;
    // Ends the connection once the current work is done.
    virtual void closeConnection(int connectionId, const std::string& reason) = 0;
    virtual uint16_t broadcastPort(int serverIndex) const = 0;
};

} // namespace TestPlatform
