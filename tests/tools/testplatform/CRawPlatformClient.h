#pragma once

#include "tools/testplatform/CFrameReader.h"
#include "tools/testplatform/CWireFormat.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace google::protobuf {
class MessageLite;
}

namespace TestPlatformTests {

// A small TLS client of the Gandry wire for tests, with nothing of the client's transport or RPC
// code: it verifies the platform's certificate, frames transport messages, sends RPC requests
// and waits for their answers, and answers the servers' calls to it with an empty success.
// Single-threaded: every wait pumps the socket.
class CRawPlatformClient {
public:
    CRawPlatformClient(const std::string& caFile, uint16_t port, const std::string& hostName = "localhost",
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~CRawPlatformClient();
    CRawPlatformClient(const CRawPlatformClient&) = delete;
    CRawPlatformClient& operator=(const CRawPlatformClient&) = delete;

    bool isConnected() const { return m_ssl != nullptr && !m_ended; }
    const std::string& error() const { return m_error; }
    uint16_t localPort() const { return m_localPort; }

    // Sends a request; returns its request id (0 when the connection is gone).
    uint32_t send(const std::string& service, uint32_t method, const google::protobuf::MessageLite& request);
    std::optional<TestPlatform::CRpcWireMessage>
    waitForResponse(uint32_t requestId, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // send and waitForResponse.
    std::optional<TestPlatform::CRpcWireMessage> call(const std::string& service, uint32_t method,
                                                      const google::protobuf::MessageLite& request);
    // The first server call of the service and method received and not yet taken.
    std::optional<TestPlatform::CRpcWireMessage>
    waitForCall(const std::string& service, uint32_t method,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Pumps for the whole time and returns the calls of the service that arrived (taken).
    std::vector<TestPlatform::CRpcWireMessage> callsWithin(const std::string& service,
                                                           std::chrono::milliseconds time);
    // Whether a call of the service and method arrives within the time (it is not taken).
    bool hasCallWithin(const std::string& service, uint32_t method, std::chrono::milliseconds time);
    // While false, server calls are received but not answered.
    void setAnswerCalls(bool answer) { m_answerCalls = answer; }
    // Sends one transport message as it is, framed.
    bool sendMessage(const std::string& transportMessage);
    // Writes the bytes onto the stream unframed.
    bool sendRaw(const std::string& bytes);
    // The raw bytes received so far (decrypted, unframed).
    const std::string& received() const { return m_received; }
    // Pumps for at most the time; true once the platform has ended the connection.
    bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Pumps until the predicate holds; false on time-out.
    template <class TPredicate> bool pumpUntil(TPredicate predicate, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            pump(deadline);
        }
        return true;
    }
    // Waits for readable bytes until the deadline and takes them in.
    void pump(std::chrono::steady_clock::time_point deadline);

private:
    void fail(const std::string& text);
    void takeFrames();

    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    int m_descriptor = -1;
    uint16_t m_localPort = 0;
    bool m_ended = false;
    bool m_answerCalls = true;
    std::string m_error;
    std::string m_received;
    TestPlatform::CFrameReader m_reader;
    uint32_t m_sequence = 0;
    uint32_t m_requestId = 0;
    std::map<uint32_t, TestPlatform::CRpcWireMessage> m_responses;
    std::deque<TestPlatform::CRpcWireMessage> m_calls;
};

} // namespace TestPlatformTests
