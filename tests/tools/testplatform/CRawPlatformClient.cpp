/*
 * Opens a TLS connection over loopback TCP to the platform within one deadline, then speaks the
 * framed transport and RPC wire directly through OpenSSL. Every wait goes through pumpUntil, which
 * calls pump to poll the socket and read all available decrypted bytes into m_received and the
 * frame reader. takeFrames then sorts each complete RPC frame into m_responses, keyed by request
 * id, or into the m_calls queue. Outgoing requests and answers to server calls share one counter,
 * m_sequence. Any failure goes through fail, which keeps the first error text and marks the
 * connection ended so isConnected turns false.
 */
#include "tests/tools/testplatform/CRawPlatformClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <google/protobuf/message_lite.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using TestPlatform::CRpcWireMessage;
using TestPlatform::CTransportMessage;
using TestPlatform::CWireFormat;

namespace TestPlatformTests {

namespace {

// Gives the milliseconds left before the deadline as a poll timeout. It is clamped at 0, so a
// passed deadline makes poll return at once; a negative timeout would make poll wait indefinitely.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return static_cast<int>(left < 0 ? 0 : left);
}

} // namespace

// Connect and handshake share one deadline, so together they take at most timeout. On any failure
// the constructor returns early with error() set and isConnected false, and the destructor frees
// whatever was created up to that point.
CRawPlatformClient::CRawPlatformClient(const std::string& caFile, uint16_t port, const std::string& hostName,
                                       std::chrono::milliseconds timeout) {
    // Writing to a connection the platform dropped must fail, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The socket is non-blocking from the start, so both connect and the handshake make progress
    // by polling rather than blocking. The address is always 127.0.0.1.
    m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect normally reports EINPROGRESS, so only other errors fail at once.
    if (::connect(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 &&
        errno != EINPROGRESS) {
        fail(std::string("connect: ") + std::strerror(errno));
        return;
    }
    pollfd writable{m_descriptor, POLLOUT, 0};
    int socketError = 0;
    socklen_t length = sizeof(socketError);
    // The connect has finished once the socket turns writable, and SO_ERROR then tells whether it
    // succeeded. A poll time-out leaves socketError at 0, so the message falls back to ETIMEDOUT.
    if (::poll(&writable, 1, remainingMs(deadline)) != 1 ||
        ::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0 || socketError != 0) {
        fail(std::string("connect: ") + std::strerror(socketError != 0 ? socketError : ETIMEDOUT));
        return;
    }
    // Reads back the ephemeral port the kernel picked for this side and keeps it for localPort().
    sockaddr_in local{};
    length = sizeof(local);
    ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &length);
    m_localPort = ntohs(local.sin_port);

    m_context = SSL_CTX_new(TLS_client_method());
    // With a client method, SSL_VERIFY_PEER makes the handshake fail unless the server's chain
    // verifies against the CA file loaded below.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    // Partial writes let SSL_write return after writing part of the buffer, and sendRaw continues
    // from the new offset. The moving-buffer mode lets a retried write pass a different pointer
    // than the call that asked to be retried.
    SSL_CTX_set_mode(m_context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_load_verify_locations(m_context, caFile.c_str(), nullptr) != 1) {
        fail("cannot load the CA file " + caFile);
        return;
    }
    m_ssl = SSL_new(m_context);
    SSL_set_fd(m_ssl, m_descriptor);
    // SNI and host-name verification both use hostName, so the certificate must name it (localhost
    // by default) even though the address is always 127.0.0.1.
    SSL_set_tlsext_host_name(m_ssl, hostName.c_str());
    SSL_set1_host(m_ssl, hostName.c_str());
    // Each WANT_READ or WANT_WRITE waits for that direction on the socket until the shared
    // deadline; any other result ends the handshake as a failure.
    for (;;) {
        // Clearing the queue first keeps ERR_get_error below from reporting an error left over
        // from an earlier call.
        ERR_clear_error();
        const int result = SSL_connect(m_ssl);
        if (result == 1) {
            break;
        }
        const int error = SSL_get_error(m_ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            // This fallback text is used when the handshake fails with no OpenSSL error code
            // queued, for example when the peer simply closes the connection.
            char text[256] = "handshake ended";
            if (const unsigned long code = ERR_get_error()) {
                ERR_error_string_n(code, text, sizeof(text));
            }
            fail(std::string("TLS handshake: ") + text);
            return;
        }
        pollfd ready{m_descriptor, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        if (::poll(&ready, 1, remainingMs(deadline)) != 1) {
            fail("TLS handshake timed out");
            return;
        }
    }
}

// Objects are freed in reverse order of creation. The descriptor is closed separately, because the
// socket BIO created by SSL_set_fd does not close it.
CRawPlatformClient::~CRawPlatformClient() {
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
    }
    if (m_context != nullptr) {
        SSL_CTX_free(m_context);
    }
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

// Only the first error text is kept, so error() reports the earliest failure. Every call marks the
// connection ended, and m_ended is what waitForEnd waits for.
void CRawPlatformClient::fail(const std::string& text) {
    if (m_error.empty()) {
        m_error = text;
    }
    m_ended = true;
}

// Writes every byte or fails, with each SSL_write resuming at offset written. WANT_WRITE or
// WANT_READ waits up to 100 ms for the socket and retries, bounded by a fixed 20-second deadline.
// Returns false without writing when already disconnected. An empty string writes nothing and
// returns true.
bool CRawPlatformClient::sendRaw(const std::string& bytes) {
    if (!isConnected()) {
        return false;
    }
    std::size_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (written < bytes.size()) {
        ERR_clear_error();
        const int count = SSL_write(m_ssl, bytes.data() + written, static_cast<int>(bytes.size() - written));
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        const int error = SSL_get_error(m_ssl, count);
        if ((error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) ||
            std::chrono::steady_clock::now() >= deadline) {
            fail("write failed");
            return false;
        }
        // The poll result is ignored: the loop retries SSL_write either way, and the deadline
        // check above bounds the retries.
        pollfd ready{m_descriptor, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        ::poll(&ready, 1, 100);
    }
    return true;
}

// Wraps the transport message in CWireFormat's frame before writing; sendRaw writes bytes without
// this framing.
bool CRawPlatformClient::sendMessage(const std::string& transportMessage) {
    return sendRaw(CWireFormat::frame(transportMessage));
}

// Request ids start at 1 and each send takes the next, so 0 stays free to signal failure. The id
// is used up even when the write fails. SerializePartialAsString does not check required fields,
// so a request missing them is still sent.
uint32_t CRawPlatformClient::send(const std::string& service, uint32_t method,
                                  const google::protobuf::MessageLite& request) {
    const uint32_t requestId = ++m_requestId;
    const std::string message = CWireFormat::transportMessage(
        CWireFormat::typeReliable, CWireFormat::flagRpc, ++m_sequence,
        CWireFormat::encodeRpcRequest(service, requestId, method, request.SerializePartialAsString()));
    return sendMessage(message) ? requestId : 0;
}

// Returns at once when disconnected. OpenSSL may already hold decrypted bytes that poll cannot
// see, so the socket is polled only when SSL_pending is 0. After one readable event it reads until
// OpenSSL wants more, draining everything that arrived. A read of 0 or an error ends the
// connection through fail, yet takeFrames still runs so frames read before the end are sorted.
void CRawPlatformClient::pump(std::chrono::steady_clock::time_point deadline) {
    if (!isConnected()) {
        return;
    }
    if (SSL_pending(m_ssl) == 0) {
        pollfd readable{m_descriptor, POLLIN, 0};
        if (::poll(&readable, 1, remainingMs(deadline)) != 1) {
            return;
        }
    }
    char buffer[16384];
    for (;;) {
        ERR_clear_error();
        const int count = SSL_read(m_ssl, buffer, sizeof(buffer));
        if (count > 0) {
            m_received.append(buffer, static_cast<std::size_t>(count));
            m_reader.feed(buffer, static_cast<std::size_t>(count));
            continue;
        }
        const int error = SSL_get_error(m_ssl, count);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            break;
        }
        fail("the platform ended the connection");
        break;
    }
    takeFrames();
}

// Pulls every complete frame from m_reader and silently skips frames that fail to parse, lack the
// RPC flag or carry no parsable RPC message. Responses are stored by request id, and a later one
// with the same id replaces the earlier. Anything else counts as a server call: it is queued in
// arrival order and, while m_answerCalls holds, answered at once with an empty response built from
// its service, request id and method.
void CRawPlatformClient::takeFrames() {
    std::string body;
    while (m_reader.next(body) == TestPlatform::CFrameReader::CResult::Frame) {
        CTransportMessage message;
        CRpcWireMessage rpc;
        if (!CWireFormat::parseTransportMessage(body, message) ||
            (message.flags & CWireFormat::flagRpc) == 0 ||
            !CWireFormat::parseRpcMessage(message.payload, rpc)) {
            continue;
        }
        if (rpc.messageType == CWireFormat::rpcResponse) {
            m_responses[rpc.requestId] = rpc;
            continue;
        }
        m_calls.push_back(rpc);
        if (m_answerCalls) {
            sendMessage(CWireFormat::transportMessage(
                CWireFormat::typeReliable, CWireFormat::flagRpc, ++m_sequence,
                CWireFormat::encodeRpcResponse(rpc.service, rpc.requestId, rpc.method, 0, 0, nullptr,
                                               std::string())));
        }
    }
}

// Pumps until the response is stored or the connection ends; the second count check catches the
// ending case. The response is removed once taken, so a second wait for the same id comes back
// empty.
std::optional<CRpcWireMessage> CRawPlatformClient::waitForResponse(uint32_t requestId,
                                                                   std::chrono::milliseconds timeout) {
    if (!pumpUntil([&] { return m_responses.count(requestId) != 0 || !isConnected(); }, timeout) ||
        m_responses.count(requestId) == 0) {
        return std::nullopt;
    }
    CRpcWireMessage response = m_responses[requestId];
    m_responses.erase(requestId);
    return response;
}

// A failed send returns nothing without waiting. Otherwise the call waits with waitForResponse's
// default of 20 seconds.
std::optional<CRpcWireMessage> CRawPlatformClient::call(const std::string& service, uint32_t method,
                                                        const google::protobuf::MessageLite& request) {
    const uint32_t requestId = send(service, method, request);
    if (requestId == 0) {
        return std::nullopt;
    }
    return waitForResponse(requestId);
}

// Every check scans the queue in arrival order and removes and returns the first match; calls of
// other services or methods stay queued. Returns nothing on time-out, or when the connection ends
// without a match.
std::optional<CRpcWireMessage> CRawPlatformClient::waitForCall(const std::string& service, uint32_t method,
                                                               std::chrono::milliseconds timeout) {
    const auto matches = [&](const CRpcWireMessage& each) {
        return each.service == service && each.method == method;
    };
    std::optional<CRpcWireMessage> found;
    pumpUntil(
        [&] {
            for (auto each = m_calls.begin(); each != m_calls.end(); ++each) {
                if (matches(*each)) {
                    found = *each;
                    m_calls.erase(each);
                    return true;
                }
            }
            return !isConnected();
        },
        timeout);
    return found;
}

// The predicate is never true, so this always pumps for the full time before taking calls. It
// matches by service alone, removes the matches in arrival order and leaves the rest queued.
std::vector<CRpcWireMessage> CRawPlatformClient::callsWithin(const std::string& service,
                                                             std::chrono::milliseconds time) {
    pumpUntil([] { return false; }, time);
    std::vector<CRpcWireMessage> taken;
    for (auto each = m_calls.begin(); each != m_calls.end();) {
        if (each->service == service) {
            taken.push_back(*each);
            each = m_calls.erase(each);
        } else {
            ++each;
        }
    }
    return taken;
}

// Unlike waitForCall, a match stays in m_calls, so a later waitForCall can still take it. Returns
// true at once if a matching call is already queued, because pumpUntil checks before pumping.
bool CRawPlatformClient::hasCallWithin(const std::string& service, uint32_t method,
                                       std::chrono::milliseconds time) {
    return pumpUntil(
        [&] {
            for (const CRpcWireMessage& each : m_calls) {
                if (each.service == service && each.method == method) {
                    return true;
                }
            }
            return false;
        },
        time);
}

// Returns true at once if the connection has already ended, including after a constructor failure,
// since fail sets m_ended.
bool CRawPlatformClient::waitForEnd(std::chrono::milliseconds timeout) {
    return pumpUntil([&] { return m_ended; }, timeout);
}

} // namespace TestPlatformTests
