// Frames per second and bytes per second through the stream connection service over loopback
// TLS, in both directions, beside a bare blocking OpenSSL client moving the same frames to and
// from the same kind of server in the same run. Compare each service figure with its baseline;
// for sending, the bare writer that joins frames into 16 KiB records (as the service joins the
// frames queued together) is the fair one, the one that writes each frame alone the naive one.
#include "QXThreads/CLogger.h"
#include "ThreadServices/CCFSSLClientService.h"
#include "ThreadServices/CConnectionStatusUpdateMessage.h"
#include "ThreadServices/CMessage.h"
#include "ThreadServices/CMessagePacketMessage.h"
#include "ThreadServices/CSymmetricService.h"
#include "bench/CBareTlsClient.h"
#include "tests/support/CTestTlsServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int FRAMES_PER_ITERATION = 1000;

// Counts what the service hands out and throws it away.
class CSink : public CSymmetricService {
public:
    CSink() : CSymmetricService("BenchSink", 1) { defineInputQueue(); }
    ~CSink() override { stop(); }

    // The measuring thread is woken once, when the count is reached, not per message.
    void waitForMessages(long count) {
        std::unique_lock<std::mutex> lock(mutex);
        target = count;
        changed.wait(lock, [&] { return messages >= count; });
        target = 0;
    }
    uint32_t waitForEstablished() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return established != 0; });
        uint32_t id = established;
        established = 0;
        return id;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        messages = 0;
    }

protected:
    bool handleMessage(CServiceMessage* message) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (message->getType() == CServiceMessage::TYPE_PACKET) {
            if (++messages == target) {
                lock.unlock();
                changed.notify_all();
            }
            return false;
        } else if (message->getType() == CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE) {
            auto* update = static_cast<CConnectionStatusUpdateMessage*>(message);
            if (update->getStatus() == CConnectionStatusUpdateMessage::STATUS_ESTABLISHED) {
                established = update->getConnectionId().getId();
            }
        }
        lock.unlock();
        changed.notify_all();
        return false;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    long messages = 0;
    long target = 0;
    uint32_t established = 0;
};

CMessage* makeMessage(int totalSize) {
    auto* message = new CMessage(CMessage::TYPE_RPC, totalSize - CMessage::SEQUENCED_HEADER_LENGTH);
    std::memset(message->getPayload(), 0x5A, message->getPayloadSize());
    return message;
}

// Makes one message, as the service's users do, and appends its frame as it travels.
void appendFrame(std::string& wire, int totalSize, uint32_t sequence) {
    std::unique_ptr<CMessage> message(makeMessage(totalSize));
    message->setSequenceNumber(sequence);
    uint32_t n = message->getSize();
    if (n < 65536) {
        wire += {'f', static_cast<char>(n >> 8), static_cast<char>(n)};
    } else {
        wire += {'g', static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                 static_cast<char>(n)};
    }
    wire.append(reinterpret_cast<const char*>(message->getBytes()), n);
}

// The frames of FRAMES_PER_ITERATION messages as they travel, numbered from 1.
std::string framedMessages(int totalSize) {
    std::string wire;
    for (int i = 0; i < FRAMES_PER_ITERATION; ++i) {
        appendFrame(wire, totalSize, i + 1);
    }
    return wire;
}

CSocketAddress loopback(uint16_t port) {
    CSocketAddress address;
    address.setIp("127.0.0.1");
    address.setPort(port);
    return address;
}

// The service with its sink and one established connection to a fresh server.
struct CServiceSetup {
    CServiceSetup() {
        CLogger::getInstance()->setEnabled(false);
        service.connectOutput(CCFSSLClientService::PORT_RECEIVED_MESSAGES, &sink);
        service.connectOutput(CCFSSLClientService::PORT_CONNECTION_STATUS, &sink);
        sink.start();
        service.start();
        Platform::CStreamSettings settings;
        settings.trustAnchorFile = server.caFile();
        settings.serverHostName = "localhost";
        service.connect(loopback(server.port()), &settings, &settings);
        peer = server.accept();
        if (!peer) {
            throw std::runtime_error(server.lastError());
        }
        id = CConnectionId(sink.waitForEstablished(), loopback(server.port()), ConnectionIdTypeTcp, 0);
    }
    ~CServiceSetup() {
        service.stop();
        sink.stop();
    }
    TestSupport::CTestTlsServer server;
    CSink sink;
    CCFSSLClientService service;
    std::unique_ptr<TestSupport::CTestTlsPeer> peer;
    CConnectionId id;
};

// A blocking OpenSSL client verifying the same way, connected to a fresh server.
struct CBareSetup {
    TestSupport::CTestTlsServer server;
    CBareTlsClient client{server};
    std::unique_ptr<TestSupport::CTestTlsPeer> peer = client.takeServerSide();
};

void report(benchmark::State& state, size_t frameBytes) {
    state.SetItemsProcessed(state.iterations() * FRAMES_PER_ITERATION);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frameBytes));
}

void BM_ServiceSendsFrames(benchmark::State& state) {
    int size = static_cast<int>(state.range(0));
    CServiceSetup setup;
    size_t total = framedMessages(size).size();
    for (auto _ : state) {
        // Posted from a thread of its own while the peer reads, as the baseline writes.
        auto poster = std::async(std::launch::async, [&] {
            for (int i = 0; i < FRAMES_PER_ITERATION; ++i) {
                setup.service.send(makeMessage(size), setup.id);
            }
        });
        if (setup.peer->discard(total) != total) {
            state.SkipWithError("peer did not receive every frame");
            break;
        }
        poster.get();
    }
    report(state, total);
}

void BM_BareTlsSendsFrames(benchmark::State& state) {
    int size = static_cast<int>(state.range(0));
    CBareSetup setup;
    size_t total = framedMessages(size).size();
    for (auto _ : state) {
        // Built per frame as the service does: one message, then its frame.
        auto writer = std::async(std::launch::async, [&] {
            for (int i = 0; i < FRAMES_PER_ITERATION; ++i) {
                std::string frame;
                appendFrame(frame, size, i + 1);
                SSL_write(setup.client.ssl, frame.data(), static_cast<int>(frame.size()));
            }
        });
        if (setup.peer->discard(total) != total) {
            state.SkipWithError("peer did not receive every frame");
            break;
        }
        writer.get();
    }
    report(state, total);
}

// As the naive writer, but frames are joined into one buffer while they fit in 16 KiB together and
// written with one SSL_write, so that small frames travel as few full TLS records, as the service
// joins the frames of one hand-over.
void BM_BareTlsSendsJoinedFrames(benchmark::State& state) {
    const size_t RECORD_BYTES = 16 * 1024;
    int size = static_cast<int>(state.range(0));
    CBareSetup setup;
    size_t total = framedMessages(size).size();
    for (auto _ : state) {
        auto writer = std::async(std::launch::async, [&] {
            std::string joined;
            joined.reserve(RECORD_BYTES);
            const size_t frameBytes = static_cast<size_t>(size) + (size < 65536 ? 3 : 5);
            for (int i = 0; i < FRAMES_PER_ITERATION; ++i) {
                if (!joined.empty() && joined.size() + frameBytes > RECORD_BYTES) {
                    SSL_write(setup.client.ssl, joined.data(), static_cast<int>(joined.size()));
                    joined.clear();
                }
                appendFrame(joined, size, i + 1);
            }
            if (!joined.empty()) {
                SSL_write(setup.client.ssl, joined.data(), static_cast<int>(joined.size()));
            }
        });
        if (setup.peer->discard(total) != total) {
            state.SkipWithError("peer did not receive every frame");
            break;
        }
        writer.get();
    }
    report(state, total);
}

void BM_ServiceReceivesFrames(benchmark::State& state) {
    int size = static_cast<int>(state.range(0));
    CServiceSetup setup;
    std::string wire = framedMessages(size);
    for (auto _ : state) {
        setup.sink.reset();
        setup.peer->write(wire);
        setup.sink.waitForMessages(FRAMES_PER_ITERATION);
    }
    report(state, wire.size());
}

void BM_BareTlsReceivesFrames(benchmark::State& state) {
    int size = static_cast<int>(state.range(0));
    CBareSetup setup;
    std::string wire = framedMessages(size);
    for (auto _ : state) {
        // Read as the service reads: start byte, length, body; each body becomes a message.
        auto reader = std::async(std::launch::async, [&] {
            std::vector<char> body;
            for (int i = 0; i < FRAMES_PER_ITERATION; ++i) {
                char header[5];
                if (!setup.client.readExactly(header, 1)) {
                    return false;
                }
                int lengthBytes = header[0] == 'f' ? 2 : 4;
                if (!setup.client.readExactly(header + 1, lengthBytes)) {
                    return false;
                }
                uint32_t n = 0;
                for (int b = 1; b <= lengthBytes; ++b) {
                    n = (n << 8) | static_cast<uint8_t>(header[b]);
                }
                body.resize(n);
                if (!setup.client.readExactly(body.data(), n)) {
                    return false;
                }
                delete CMessage::parse(body.data(), static_cast<int>(n));
            }
            return true;
        });
        setup.peer->write(wire);
        if (!reader.get()) {
            state.SkipWithError("client did not receive every frame");
            break;
        }
    }
    report(state, wire.size());
}

} // namespace

BENCHMARK(BM_ServiceSendsFrames)->Arg(100)->Arg(16384)->UseRealTime();
BENCHMARK(BM_BareTlsSendsFrames)->Arg(100)->Arg(16384)->UseRealTime();
BENCHMARK(BM_BareTlsSendsJoinedFrames)->Arg(100)->Arg(16384)->UseRealTime();
BENCHMARK(BM_ServiceReceivesFrames)->Arg(100)->Arg(16384)->UseRealTime();
BENCHMARK(BM_BareTlsReceivesFrames)->Arg(100)->Arg(16384)->UseRealTime();

BENCHMARK_MAIN();
