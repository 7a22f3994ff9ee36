#include "Platform/CTLSClientStream.h"
#include "Platform/CTLSContextCache.h"
#include "tests/Platform/CLoopThread.h"
#include "tests/support/CTestTlsServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <future>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Platform::CStreamError;
using Platform::CStreamSettings;
using Platform::CTLSClientStream;
using TestSupport::CTestTlsServer;

namespace {

constexpr auto WAIT = std::chrono::seconds(60);

// A client of one stream on a loop thread that records what the stream reports, reads what
// arrives (a chosen number of bytes per has-bytes event) and writes what the test queues,
// honouring short writes the way a real client does.
class CClient {
public:
    explicit CClient(size_t readChunk = 64 * 1024) : m_readChunk(readChunk) {}
    ~CClient() {
        m_runner.call([&] { m_stream.reset(); });
    }

    bool open(const CStreamSettings& settings, uint16_t port) {
        return m_runner.call([&] {
            m_stream = std::make_unique<CTLSClientStream>(m_runner.loop());
            m_stream->setSettings(settings);
            m_stream->setReadClient(
                CTLSClientStream::EventOpenCompleted | CTLSClientStream::EventHasBytesAvailable |
                    CTLSClientStream::EventErrorOccurred | CTLSClientStream::EventEndEncountered,
                [this](CTLSClientStream& stream, CTLSClientStream::EEvent event) {
                    onReadEvent(stream, event);
                });
            m_stream->setWriteClient(
                CTLSClientStream::EventCanAcceptBytes | CTLSClientStream::EventErrorOccurred,
                [this](CTLSClientStream&, CTLSClientStream::EEvent event) { onWriteEvent(event); });
            bool opened = m_stream->open("127.0.0.1", port);
            if (!opened) {
                m_openError = m_stream->getError();
            }
            return opened;
        });
    }

    void send(const std::string& bytes) {
        m_runner.call([&] {
            m_outgoing += bytes;
            pump();
        });
    }

    void destroyStreamOnError() { m_destroyOnError = true; }

    template <class P> bool waitFor(P predicate) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, WAIT, [&] { return predicate(); });
    }
    bool waitForEvent(char side, CTLSClientStream::EEvent event) {
        return waitFor([&] { return hasEventLocked(side, event); });
    }
    bool waitForReceived(size_t count) {
        return waitFor([&] { return m_received.size() >= count || !m_error.description.empty(); });
    }

    bool hasEvent(char side, CTLSClientStream::EEvent event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return hasEventLocked(side, event);
    }
    // For predicates, which run with the lock held.
    bool hasEventLocked(char side, CTLSClientStream::EEvent event) const {
        for (auto& item : m_events) {
            if (item.first == side && item.second == event) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::pair<char, CTLSClientStream::EEvent>> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::string received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    CStreamError error() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }
    int shortWrites() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shortWrites;
    }
    size_t unsent() {
        return m_runner.call([&] { return m_outgoing.size(); });
    }
    const CStreamError& openError() const { return m_openError; }
    SSL_CTX* tlsContext() {
        return m_runner.call([&] { return m_stream ? m_stream->getTlsContext() : nullptr; });
    }
    CLoopThread& runner() { return m_runner; }

private:
    void record(char side, CTLSClientStream::EEvent event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(side, event);
        m_changed.notify_all();
    }

    // Each event is recorded after its effects, so that a test that saw it also sees them.
    void onReadEvent(CTLSClientStream& stream, CTLSClientStream::EEvent event) {
        if (event == CTLSClientStream::EventHasBytesAvailable) {
            std::string buffer(m_readChunk, '\0');
            ssize_t count = stream.read(buffer.data(), buffer.size());
            std::lock_guard<std::mutex> lock(m_mutex);
            if (count > 0) {
                m_received.append(buffer.data(), count);
            } else {
                m_error = stream.getError();
                m_error.description = "read returned " + std::to_string(count) + " " + m_error.description;
            }
            m_changed.notify_all();
        } else if (event == CTLSClientStream::EventErrorOccurred) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_error = stream.getError();
                m_changed.notify_all();
            }
            if (m_destroyOnError) {
                m_stream.reset();
            }
        }
        record('r', event);
    }

    void onWriteEvent(CTLSClientStream::EEvent event) {
        if (event == CTLSClientStream::EventCanAcceptBytes) {
            m_writable = true;
            pump();
        } else if (event == CTLSClientStream::EventErrorOccurred) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_error = m_stream->getError();
        }
        record('w', event);
    }

    // Writes while the stream takes everything; a short write waits for can-accept-bytes.
    void pump() {
        while (m_stream && m_writable && !m_outgoing.empty()) {
            size_t asked = std::min<size_t>(m_outgoing.size(), 70000);
            ssize_t count = m_stream->write(m_outgoing.data(), asked);
            if (count < 0) {
                m_writable = false;
                if (!m_stream->wouldBlock()) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_error = m_stream->getError();
                    m_changed.notify_all();
                }
                return;
            }
            m_outgoing.erase(0, count);
            if (static_cast<size_t>(count) < asked) {
                m_writable = false;
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_shortWrites;
                return;
            }
        }
    }

    size_t m_readChunk;
    bool m_destroyOnError = false;
    // The loop thread is declared after what its callbacks touch and so stops before they go.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<char, CTLSClientStream::EEvent>> m_events;
    std::string m_received;
    CStreamError m_error;
    int m_shortWrites = 0;
    CStreamError m_openError;
    std::unique_ptr<CTLSClientStream> m_stream;
    std::string m_outgoing;
    bool m_writable = false;
    CLoopThread m_runner;
};

CStreamSettings trusting(CTestTlsServer& server, const std::string& host = "localhost") {
    CStreamSettings settings;
    settings.trustAnchorFile = server.caFile();
    settings.serverHostName = host;
    return settings;
}

// A port on 127.0.0.1 that refuses connections for as long as the returned socket is kept:
// bound by us, never listening.
int closedPort(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
    return fd;
}

// 300 records of four bytes each, and all their bytes in a row.
std::vector<std::string> smallRecords(std::string& bytes) {
    std::vector<std::string> records;
    for (int i = 0; i < 300; ++i) {
        records.push_back(std::to_string(1000 + i));
        bytes += records.back();
    }
    return records;
}

} // namespace

TEST(CTLSClientStreamTest, HandshakeThenEchoBothWays) {
    CTestTlsServer server;
    CClient client;
    ASSERT_TRUE(client.open(trusting(server), server.port()));
    // Written before the handshake completes: held until it does.
    client.send("early;");
    auto peer = server.accept();
    ASSERT_TRUE(peer) << server.lastError();
    ASSERT_TRUE(client.waitForEvent('w', CTLSClientStream::EventCanAcceptBytes));
    client.send("hello");
    EXPECT_EQ(peer->read(11), "early;hello");
    ASSERT_TRUE(peer->write("world"));
    ASSERT_TRUE(client.waitForReceived(5));
    EXPECT_EQ(client.received(), "world");

    auto events = client.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], std::make_pair('r', CTLSClientStream::EventOpenCompleted));
    EXPECT_EQ(events[1], std::make_pair('w', CTLSClientStream::EventCanAcceptBytes));
    EXPECT_FALSE(client.error().isSet()) << client.error().description;
}

// Every way a connection can fail to come about ends in an error event before open-completed,
// with the cause in the error; none of them is ever reported as open.
TEST(CTLSClientStreamTest, ConnectionsThatCannotBeTrustedOrMadeFailWithTheirCause) {
    struct CCase {
        const char* name;
        CTestTlsServer::COptions server; // unused when refused
        bool refused;
        bool systemStore;
        const char* host;
        CStreamError::EDomain domain;
        const char* cause;
    };
    CTestTlsServer::COptions otherName;
    otherName.dnsNames = {"other.example"};
    otherName.ipAddresses = {};
    CTestTlsServer::COptions stranger;
    stranger.untrusted = true;
    // The host's name only as the subject's common name, in a certificate without alternative
    // names.
    CTestTlsServer::COptions commonNameOnly;
    commonNameOnly.dnsNames = {};
    commonNameOnly.ipAddresses = {};
    commonNameOnly.commonName = "localhost";
    const CCase cases[] = {
        {"certificate from an unknown CA", stranger, false, false, "localhost", CStreamError::EDomain::Tls,
         "Certificate verification failed: unable to get local issuer certificate"},
        {"certificate for another host name", otherName, false, false, "localhost",
         CStreamError::EDomain::Tls, "Certificate verification failed: hostname mismatch"},
        {"host name only in the common name", commonNameOnly, false, false, "localhost",
         CStreamError::EDomain::Tls, "Certificate verification failed: hostname mismatch"},
        {"certificate without the address", otherName, false, false, "127.0.0.1", CStreamError::EDomain::Tls,
         "Certificate verification failed: IP address mismatch"},
        {"system store does not hold the test CA",
         {},
         false,
         true,
         "localhost",
         CStreamError::EDomain::Tls,
         "Certificate verification failed: unable to get local issuer certificate"},
        {"refused connection",
         {},
         true,
         false,
         "localhost",
         CStreamError::EDomain::Posix,
         "Unable to connect: Connection refused"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<CTestTlsServer> server;
        uint16_t port;
        int refuser = -1;
        CStreamSettings settings;
        if (test.refused) {
            refuser = closedPort(port);
        } else {
            server = std::make_unique<CTestTlsServer>(test.server);
            port = server->port();
            settings = trusting(*server, test.host);
        }
        if (test.systemStore) {
            settings.trustAnchorFile.clear();
        }
        CClient client;
        ASSERT_TRUE(client.open(settings, port));
        if (server) {
            EXPECT_FALSE(server->accept()) << "the server saw a completed handshake";
        }
        ASSERT_TRUE(client.waitForEvent('r', CTLSClientStream::EventErrorOccurred));
        EXPECT_EQ(client.error().domain, test.domain);
        EXPECT_EQ(client.error().description, test.cause);
        EXPECT_FALSE(client.hasEvent('r', CTLSClientStream::EventOpenCompleted));
        EXPECT_FALSE(client.hasEvent('w', CTLSClientStream::EventCanAcceptBytes));
        if (refuser >= 0) {
            ::close(refuser);
        }
    }
}

// With a second name, a certificate that carries either name is trusted, and one that carries
// neither is not; the chain is checked as ever.
TEST(CTLSClientStreamTest, ASecondNameIsAcceptedInPlaceOfTheFirst) {
    CTestTlsServer::COptions nameOnly;
    nameOnly.dnsNames = {"control.example"};
    nameOnly.ipAddresses = {};
    CTestTlsServer::COptions addressOnly;
    addressOnly.dnsNames = {};
    addressOnly.ipAddresses = {"127.0.0.1"};
    CTestTlsServer::COptions stranger;
    stranger.untrusted = true;
    CTestTlsServer::COptions commonNameOnly;
    commonNameOnly.dnsNames = {};
    commonNameOnly.ipAddresses = {};
    commonNameOnly.commonName = "control.example";
    struct CCase {
        const char* name;
        CTestTlsServer::COptions server;
        const char* host;
        const char* alternate;
        const char* cause; // null: opens
    } cases[] = {
        {"the second name only as the common name", commonNameOnly, "127.0.0.1", "control.example",
         "Certificate verification failed: hostname mismatch"},
        {"the address named", addressOnly, "127.0.0.1", "control.example", nullptr},
        {"only the second name named", nameOnly, "127.0.0.1", "control.example", nullptr},
        {"a second address named", addressOnly, "10.1.2.3", "127.0.0.1", nullptr},
        {"neither named", nameOnly, "127.0.0.1", "other.example",
         "Certificate verification failed: hostname mismatch"},
        {"either named, unknown CA", stranger, "127.0.0.1", "localhost",
         "Certificate verification failed: unable to get local issuer certificate"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CTestTlsServer server(test.server);
        CStreamSettings settings = trusting(server, test.host);
        settings.alternateServerName = test.alternate;
        CClient client;
        ASSERT_TRUE(client.open(settings, server.port()));
        if (test.cause == nullptr) {
            auto peer = server.accept();
            ASSERT_TRUE(peer) << server.lastError();
            ASSERT_TRUE(client.waitForEvent('w', CTLSClientStream::EventCanAcceptBytes));
            EXPECT_TRUE(client.hasEvent('r', CTLSClientStream::EventOpenCompleted));
            EXPECT_FALSE(client.error().isSet()) << client.error().description;
        } else {
            EXPECT_FALSE(server.accept()) << "the server saw a completed handshake";
            ASSERT_TRUE(client.waitForEvent('r', CTLSClientStream::EventErrorOccurred));
            EXPECT_EQ(client.error().description, test.cause);
            EXPECT_FALSE(client.hasEvent('r', CTLSClientStream::EventOpenCompleted));
        }
    }
}

TEST(CTLSClientStreamTest, UnreadableTrustAnchorsRefuseToOpen) {
    CClient client;
    CStreamSettings settings;
    settings.trustAnchorFile = "/nonexistent/zelk/ca.pem";
    EXPECT_FALSE(client.open(settings, 1));
    EXPECT_EQ(client.openError().domain, CStreamError::EDomain::Tls);
    EXPECT_EQ(client.openError().description.rfind("Unable to load trust anchors: ", 0), 0u)
        << client.openError().description;
}

// Connections that trust the same anchors share one TLS context, whatever server they name;
// other anchors get a context of their own, and sharing never lets a wrong CA through.
TEST(CTLSClientStreamTest, ConnectionsWithTheSameTrustShareOneContext) {
    CTestTlsServer server;
    CTestTlsServer otherCa;
    CClient first;
    CClient second;
    CClient byAddress;
    CClient otherAnchors;
    ASSERT_TRUE(first.open(trusting(server), server.port()));
    ASSERT_TRUE(second.open(trusting(server), server.port()));
    ASSERT_TRUE(byAddress.open(trusting(server, "127.0.0.1"), server.port()));
    ASSERT_TRUE(otherAnchors.open(trusting(otherCa), otherCa.port()));
    std::vector<std::unique_ptr<TestSupport::CTestTlsPeer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(server.accept());
        ASSERT_TRUE(peers.back()) << server.lastError();
    }
    peers.push_back(otherCa.accept());
    ASSERT_TRUE(peers.back()) << otherCa.lastError();
    for (CClient* client : {&first, &second, &byAddress, &otherAnchors}) {
        ASSERT_TRUE(client->waitFor([&] {
            return client->hasEventLocked('r', CTLSClientStream::EventOpenCompleted) ||
                   client->hasEventLocked('r', CTLSClientStream::EventErrorOccurred);
        }));
        EXPECT_TRUE(client->hasEvent('r', CTLSClientStream::EventOpenCompleted)) << client->error().description;
    }
    ASSERT_NE(first.tlsContext(), nullptr);
    EXPECT_EQ(second.tlsContext(), first.tlsContext());
    EXPECT_EQ(byAddress.tlsContext(), first.tlsContext());
    EXPECT_NE(otherAnchors.tlsContext(), first.tlsContext());

    // The first server's anchors, already in use, do not vouch for the other CA's server.
    CClient wrongCa;
    ASSERT_TRUE(wrongCa.open(trusting(server), otherCa.port()));
    EXPECT_FALSE(otherCa.accept());
    ASSERT_TRUE(wrongCa.waitForEvent('r', CTLSClientStream::EventErrorOccurred));
    EXPECT_EQ(wrongCa.error().description,
              "Certificate verification failed: unable to get local issuer certificate");
    EXPECT_FALSE(wrongCa.hasEvent('r', CTLSClientStream::EventOpenCompleted));
}

// A context lives while a connection holds it, or among the few kept for the next connection;
// anchors that fail to load leave nothing behind and are tried again by the next connection.
TEST(CTLSClientStreamTest, ContextsAreKeptBoundedAndFailedAnchorsAreNotKept) {
    Platform::CTLSContextCache::clearUnused();
    size_t before = Platform::CTLSContextCache::liveCount();
    std::vector<std::unique_ptr<CTestTlsServer>> servers;
    for (size_t i = 0; i < Platform::CTLSContextCache::KEPT_UNUSED + 3; ++i) {
        servers.push_back(std::make_unique<CTestTlsServer>());
        CClient client;
        ASSERT_TRUE(client.open(trusting(*servers.back()), servers.back()->port()));
    }
    EXPECT_EQ(Platform::CTLSContextCache::liveCount(), before + Platform::CTLSContextCache::KEPT_UNUSED);

    CStreamSettings missing;
    missing.trustAnchorFile = servers.front()->caFile() + ".missing";
    for (int attempt = 0; attempt < 2; ++attempt) {
        CClient client;
        EXPECT_FALSE(client.open(missing, 1));
        EXPECT_EQ(client.openError().description.rfind("Unable to load trust anchors: ", 0), 0u)
            << client.openError().description;
    }
    EXPECT_EQ(Platform::CTLSContextCache::liveCount(), before + Platform::CTLSContextCache::KEPT_UNUSED);
    Platform::CTLSContextCache::clearUnused();
    EXPECT_EQ(Platform::CTLSContextCache::liveCount(), before);
}

TEST(CTLSClientStreamTest, AClientMayDestroyTheStreamFromItsErrorCallback) {
    uint16_t port;
    int refuser = closedPort(port);
    CClient client;
    client.destroyStreamOnError();
    ASSERT_TRUE(client.open(CStreamSettings{}, port));
    ASSERT_TRUE(client.waitForEvent('r', CTLSClientStream::EventErrorOccurred));
    // The write side's error was owed too, but the stream is gone: nothing more arrives.
    client.runner().call([] {});
    EXPECT_FALSE(client.hasEvent('w', CTLSClientStream::EventErrorOccurred));
    ::close(refuser);
}

// A peer that closes properly gives the bytes it sent and then the end; one that vanishes without
// a close notify gives an error.
TEST(CTLSClientStreamTest, PeerClosingGivesEndAfterItsLastBytesAndVanishingGivesAnError) {
    struct CCase {
        bool properClose;
        CTLSClientStream::EEvent last;
    } cases[] = {{true, CTLSClientStream::EventEndEncountered},
                 {false, CTLSClientStream::EventErrorOccurred}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.properClose ? "close notify" : "reset");
        CTestTlsServer server;
        CClient client;
        ASSERT_TRUE(client.open(trusting(server), server.port()));
        auto peer = server.accept();
        ASSERT_TRUE(peer) << server.lastError();
        ASSERT_TRUE(client.waitForEvent('r', CTLSClientStream::EventOpenCompleted));
        if (test.properClose) {
            ASSERT_TRUE(peer->write("bye"));
            peer->shutdown();
        } else {
            peer->reset();
        }
        ASSERT_TRUE(client.waitForEvent('r', test.last));
        client.runner().call([] {});
        if (test.properClose) {
            EXPECT_EQ(client.received(), "bye");
            EXPECT_EQ(client.events().back(), std::make_pair('r', test.last));
            EXPECT_FALSE(client.hasEvent('r', CTLSClientStream::EventErrorOccurred));
        } else {
            EXPECT_FALSE(client.hasEvent('r', CTLSClientStream::EventEndEncountered));
            EXPECT_EQ(client.error().description.rfind("TLS read failed: ", 0), 0u)
                << client.error().description;
        }
    }
}

TEST(CTLSClientStreamTest, LargeWritesComeUpShortAndResumeOnCanAcceptBytes) {
    CTestTlsServer server;
    CClient client;
    ASSERT_TRUE(client.open(trusting(server), server.port()));
    auto peer = server.accept();
    ASSERT_TRUE(peer) << server.lastError();
    ASSERT_TRUE(client.waitForEvent('w', CTLSClientStream::EventCanAcceptBytes));

    std::string payload(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>((i * 131) >> 7);
    }
    client.send(payload);
    EXPECT_EQ(peer->read(payload.size()) == payload, true);
    EXPECT_EQ(client.unsent(), 0u);
    EXPECT_GT(client.shortWrites(), 0);
    EXPECT_FALSE(client.error().isSet()) << client.error().description;
}

// Many small records in one TCP segment: after the first, the socket has nothing more to report,
// so the bytes OpenSSL holds must be signalled by the stream itself. The client reads one byte
// per has-bytes event, as the frame reader does.
TEST(CTLSClientStreamTest, BytesHeldByTlsAreSignalledWithoutNewSocketReadiness) {
    CTestTlsServer server;
    CClient client(1);
    ASSERT_TRUE(client.open(trusting(server), server.port()));
    auto peer = server.accept();
    ASSERT_TRUE(peer) << server.lastError();
    ASSERT_TRUE(client.waitForEvent('r', CTLSClientStream::EventOpenCompleted));

    std::string expected;
    std::vector<std::string> records = smallRecords(expected);
    ASSERT_TRUE(peer->writeRecordsInOneBurst(records));
    ASSERT_TRUE(client.waitForReceived(expected.size()));
    EXPECT_EQ(client.received(), expected);
}

// The same burst on a loop the test turns itself: the has-bytes events for what OpenSSL holds
// are served within the turn that read the socket, many per turn, instead of one per poll.
TEST(CTLSClientStreamTest, BytesHeldByTlsAreReadWithoutWaitingForAnotherPoll) {
    CTestTlsServer server;
    Platform::CEventLoop loop;
    CTLSClientStream stream(loop);
    stream.setSettings(trusting(server));
    bool opened = false;
    std::string received;
    stream.setReadClient(CTLSClientStream::EventOpenCompleted | CTLSClientStream::EventHasBytesAvailable,
                         [&](CTLSClientStream& s, CTLSClientStream::EEvent event) {
                             if (event == CTLSClientStream::EventOpenCompleted) {
                                 opened = true;
                             } else {
                                 char byte;
                                 if (s.read(&byte, 1) == 1) {
                                     received.push_back(byte);
                                 }
                             }
                         });
    ASSERT_TRUE(stream.open("127.0.0.1", server.port()));
    auto accepted = std::async(std::launch::async, [&] { return server.accept(); });
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    while (!opened && std::chrono::steady_clock::now() < deadline) {
        loop.runOnce(100);
    }
    auto peer = accepted.get();
    ASSERT_TRUE(peer) << server.lastError();
    ASSERT_TRUE(opened);

    std::string expected;
    std::vector<std::string> records = smallRecords(expected);
    ASSERT_TRUE(peer->writeRecordsInOneBurst(records));
    size_t turns = 0;
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        loop.runOnce(100);
        ++turns;
    }
    EXPECT_EQ(received, expected);
    // 1,200 one-byte reads; a poll for each would take as many turns.
    EXPECT_LT(turns, expected.size() / 8);
    stream.close();
}

TEST(CTLSClientStreamTest, WritingToAResetPeerFailsWithoutRaisingSigpipe) {
    // The default disposition would end this test program.
    struct sigaction previous;
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaults, &previous);

    CTestTlsServer server;
    CClient client;
    ASSERT_TRUE(client.open(trusting(server), server.port()));
    auto peer = server.accept();
    ASSERT_TRUE(peer) << server.lastError();
    ASSERT_TRUE(client.waitForEvent('w', CTLSClientStream::EventCanAcceptBytes));
    peer->reset();
    for (int i = 0; i < 50 && !client.error().isSet(); ++i) {
        client.send(std::string(64 * 1024, 'x'));
    }
    ASSERT_TRUE(client.waitForEvent('r', CTLSClientStream::EventErrorOccurred));
    EXPECT_TRUE(client.error().isSet());
    ::sigaction(SIGPIPE, &previous, nullptr);
}
