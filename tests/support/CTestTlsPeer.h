#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace TestSupport {

// The server's end of one accepted TLS connection, driven synchronously by a test. Everything
// the server sends goes through a memory buffer and then out with MSG_NOSIGNAL, so that the
// test server never raises SIGPIPE itself, and so that several TLS records can be handed to the
// kernel in one send. Every wait is bounded by its time-out.
class CTestTlsPeer {
public:
    // Takes over the descriptor (non-blocking) and a server SSL object in its accept state.
    CTestTlsPeer(int fd, SSL* ssl);
    ~CTestTlsPeer();
    CTestTlsPeer(const CTestTlsPeer&) = delete;
    CTestTlsPeer& operator=(const CTestTlsPeer&) = delete;

    // Completes the handshake; false with the cause in lastError().
    bool handshake(int timeoutMs);

    // Sends the bytes (as many TLS records as they need).
    bool write(const std::string& bytes, int timeoutMs = 20000);
    // Sends each item as its own TLS record, all of them in one TCP send.
    bool writeRecordsInOneBurst(const std::vector<std::string>& records, int timeoutMs = 20000);

    // Reads until count bytes arrived, the client closed, or the time-out passed.
    std::string read(size_t count, int timeoutMs = 20000);
    // The same, kept apart by the TLS record that carried them: one string per record.
    std::vector<std::string> readRecords(size_t count, int timeoutMs = 20000);
    // The same, keeping nothing: the number of bytes that arrived, for a reader that only counts.
    size_t discard(size_t count, int timeoutMs = 20000);
    // Reads (and discards) until the client closes; false when it did not in time.
    bool waitForClose(int timeoutMs = 20000);

    // Close notify, then close.
    void shutdown();
    // Close with a TCP reset and no close notify.
    void reset();

    const std::string& lastError() const { return m_lastError; }

private:
    size_t receive(size_t count, int timeoutMs, const std::function<void(const char*, size_t)>& take);
    bool flushOutput(int timeoutMs);
    bool waitFor(short events, int timeoutMs);
    void closeSocket();

    int m_fd;
    SSL* m_ssl;
    BIO* m_output = nullptr;
    bool m_closed = false;
    std::string m_lastError;
};

} // namespace TestSupport
