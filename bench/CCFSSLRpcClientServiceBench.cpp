// Request/response round trips through the whole RPC stack (generated stub, controller, stream
// connection service, TLS) against an echoing peer over loopback, beside a bare blocking
// OpenSSL client exchanging the same frames with the same peer in the same run. Each figure is
// read against its baseline: round trips per second, and the median and 99th-percentile
// latency (counters p50_us and p99_us).
#include "GandryClientService.zelk.h"
#include "QXThreads/CLogger.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcTypedCallback.h"
#include "RpcMessage.pb.h"
#include "ThreadServices/CConnectionStatusUpdateMessage.h"
#include "ThreadServices/CServicePerformAction.h"
#include "ThreadServices/CSymmetricService.h"
#include "bench/BenchWire.h"
#include "bench/BesideLatencies.h"
#include "bench/CBareTlsClient.h"
#include "tests/support/CTestTlsServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int ROUND_TRIPS_PER_ITERATION = 200;

using BenchWire::frameOf;
using BenchWire::registration;
using BenchWire::rpcTransportMessage;

// Answers every registration it reads with a result of the same size, until the client goes.
class CEchoPeer {
public:
    explicit CEchoPeer(std::unique_ptr<TestSupport::CTestTlsPeer> accepted)
        : peer(std::move(accepted)), thread([this] { run(); }) {}
    ~CEchoPeer() {
        stopping = true;
        thread.join();
    }

private:
    bool readFrame(std::string& body) {
        std::string start;
        do {
            start = peer->read(1, 200);
            if (stopping) {
                return false;
            }
        } while (start.empty());
        std::string length = peer->read(start[0] == 'f' ? 2 : 4);
        uint32_t n = 0;
        for (unsigned char c : length) {
            n = (n << 8) | c;
        }
        body = peer->read(n);
        return body.size() == n && n >= 7;
    }
    void run() {
        std::string body;
        uint32_t sequence = 0;
        while (readFrame(body)) {
            RpcMessage request;
            request.ParsePartialFromArray(body.data() + 7, static_cast<int>(body.size() - 7));
            RegisterRequest argument;
            argument.ParsePartialFromString(request.request().request_message());
            RegisterResponse result;
            result.set_gandry_id(300);
            result.set_username(argument.bundle_id());
            RpcMessage response;
            response.set_message_type(2);
            response.set_service_signature(request.service_signature());
            response.set_request_id(request.request_id());
            response.mutable_response()->set_method_signature(request.request().method_signature());
            response.mutable_response()->set_response_code(0);
            response.mutable_response()->set_remote_exception(0);
            response.mutable_response()->set_response_message(result.SerializeAsString());
            if (!peer->write(frameOf(rpcTransportMessage(++sequence, response.SerializeAsString())))) {
                return;
            }
        }
    }

    std::unique_ptr<TestSupport::CTestTlsPeer> peer;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// The client core's stand-in: target service and receiver of the transport's ports.
class COwner : public CSymmetricService {
public:
    COwner() : CSymmetricService("BenchOwner", 1) { defineInputQueue(); }
    ~COwner() override { stop(); }

    uint32_t waitForEstablished() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return established != 0; });
        return established;
    }

protected:
    bool handleMessage(CServiceMessage* message) override {
        if (message->getType() == CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE) {
            auto* update = static_cast<CConnectionStatusUpdateMessage*>(message);
            if (update->getStatus() == CConnectionStatusUpdateMessage::STATUS_ESTABLISHED) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    established = update->getConnectionId().getId();
                }
                changed.notify_all();
            }
        }
        return false;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t established = 0;
};

// Signals the waiting caller when the answer has reached the callback.
class CSignal {
public:
    void raise() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            raised = true;
        }
        changed.notify_one();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return raised; });
        raised = false;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool raised = false;
};

class CSignalCallback : public CRpcTypedCallback<CRegisterResponse> {
public:
    explicit CSignalCallback(CSignal& signal) : signal(signal) {}
    void invoke(CRpcClientHandle*) override { signal.raise(); }

private:
    CSignal& signal;
};

CSocketAddress loopback(uint16_t port) {
    CSocketAddress address;
    address.setIp("127.0.0.1");
    address.setPort(port);
    return address;
}

struct CStackSetup {
    CStackSetup() : transport("gandry") {
        CLogger::getInstance()->setEnabled(false);
        transport.connectOutput(CCFSSLClientService::PORT_RECEIVED_MESSAGES, &owner);
        transport.connectOutput(CCFSSLClientService::PORT_CONNECTION_STATUS, &owner);
        transport.setService(&owner);
        client = std::make_unique<CGandryClientService>(0, &transport);
        owner.start();
        transport.start();
        Platform::CStreamSettings settings;
        settings.trustAnchorFile = server.caFile();
        settings.serverHostName = "localhost";
        transport.connect(loopback(server.port()), &settings, &settings);
        auto accepted = server.accept();
        if (!accepted) {
            throw std::runtime_error(server.lastError());
        }
        peer = std::make_unique<CEchoPeer>(std::move(accepted));
        endPoint = new CConnectionRpcEndPoint(
            CConnectionId(owner.waitForEstablished(), loopback(server.port()), ConnectionIdTypeTcp, 0));
    }
    ~CStackSetup() {
        peer.reset();
        transport.stop();
        owner.stop();
        client.reset();
        endPoint->refRelease();
    }
    TestSupport::CTestTlsServer server;
    COwner owner;
    CCFSSLRpcClientService transport;
    std::unique_ptr<CGandryClientService> client;
    std::unique_ptr<CEchoPeer> peer;
    CConnectionRpcEndPoint* endPoint = nullptr;
};

// A blocking OpenSSL client that verifies the server the same way.
struct CBareSetup {
    TestSupport::CTestTlsServer server;
    CBareTlsClient client{server};
    std::unique_ptr<CEchoPeer> peer = std::make_unique<CEchoPeer>(client.takeServerSide());
};

void report(benchmark::State& state, std::vector<double>& latencies) {
    state.SetItemsProcessed(state.iterations() * ROUND_TRIPS_PER_ITERATION);
    if (latencies.empty()) {
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_RpcStackRoundTrips(benchmark::State& state) {
    CStackSetup setup;
    RegisterRequest request = registration(static_cast<int>(state.range(0)));
    CSignal answered;
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < ROUND_TRIPS_PER_ITERATION; ++i) {
            Clock::time_point start = Clock::now();
            setup.client->clientRegister(setup.endPoint, request, new CSignalCallback(answered));
            answered.wait();
            latencies.push_back(microsecondsSince(start));
        }
    }
    report(state, latencies);
}

// Round trips made the way the client core makes them: from the owner service's own thread, each
// call issued by the callback of the previous one.
class COwnerThreadCaller {
public:
    COwnerThreadCaller(CStackSetup& setup, const RegisterRequest& request) : setup(setup), request(request) {}

    void run(int count, std::vector<double>& latencies) {
        remaining = count;
        measured = &latencies;
        setup.owner.performAction(new CAction<COwnerThreadCaller>(this, &COwnerThreadCaller::call));
        finished.wait();
    }

private:
    class CChainCallback : public CRpcTypedCallback<CRegisterResponse> {
    public:
        explicit CChainCallback(COwnerThreadCaller& caller) : caller(caller) {}
        void invoke(CRpcClientHandle*) override { caller.answered(); }

    private:
        COwnerThreadCaller& caller;
    };

    void call() {
        start = Clock::now();
        setup.client->clientRegister(setup.endPoint, request, new CChainCallback(*this));
    }
    void answered() {
        measured->push_back(microsecondsSince(start));
        if (--remaining > 0) {
            call();
        } else {
            finished.raise();
        }
    }

    CStackSetup& setup;
    const RegisterRequest& request;
    int remaining = 0;
    std::vector<double>* measured = nullptr;
    Clock::time_point start;
    CSignal finished;
};

void BM_RpcStackRoundTripsFromOwnerThread(benchmark::State& state) {
    CStackSetup setup;
    RegisterRequest request = registration(static_cast<int>(state.range(0)));
    COwnerThreadCaller caller(setup, request);
    std::vector<double> latencies;
    for (auto _ : state) {
        caller.run(ROUND_TRIPS_PER_ITERATION, latencies);
    }
    report(state, latencies);
}

// One call over the bare client: the same work on the wire side as the stack's (encode the
// call, frame it, read and decode the answer and its result). False when no answer came.
bool bareRoundTrip(CBareSetup& setup, const RegisterRequest& request, uint32_t requestId,
                   std::vector<char>& body) {
    std::string frame = BenchWire::registerCall(requestId, request);
    SSL_write(setup.client.ssl, frame.data(), static_cast<int>(frame.size()));
    char header[5];
    if (!setup.client.readExactly(header, 1)) {
        return false;
    }
    int lengthBytes = header[0] == 'f' ? 2 : 4;
    setup.client.readExactly(header + 1, static_cast<size_t>(lengthBytes));
    uint32_t n = 0;
    for (int b = 1; b <= lengthBytes; ++b) {
        n = (n << 8) | static_cast<uint8_t>(header[b]);
    }
    body.resize(n);
    setup.client.readExactly(body.data(), n);
    RpcMessage answer;
    answer.ParsePartialFromArray(body.data() + 7, static_cast<int>(n - 7));
    RegisterResponse result;
    result.ParseFromString(answer.response().response_message());
    benchmark::DoNotOptimize(result);
    return true;
}

// The bare client's calls, each timed, until count are done; false (and the benchmark told)
// when one had no answer.
class CBareCaller {
public:
    CBareCaller(CBareSetup& setup, const RegisterRequest& request) : setup(setup), request(request) {}

    bool run(benchmark::State& state, int count, std::vector<double>& latencies) {
        for (int i = 0; i < count; ++i) {
            Clock::time_point start = Clock::now();
            if (!bareRoundTrip(setup, request, ++requestId, body)) {
                state.SkipWithError("no answer");
                return false;
            }
            latencies.push_back(microsecondsSince(start));
        }
        return true;
    }

private:
    CBareSetup& setup;
    const RegisterRequest& request;
    uint32_t requestId = 0;
    std::vector<char> body;
};

void BM_BareTlsRoundTrips(benchmark::State& state) {
    CBareSetup setup;
    RegisterRequest request = registration(static_cast<int>(state.range(0)));
    CBareCaller caller(setup, request);
    std::vector<double> latencies;
    for (auto _ : state) {
        if (!caller.run(state, ROUND_TRIPS_PER_ITERATION, latencies)) {
            return;
        }
    }
    report(state, latencies);
}

// Round trips from the owner's thread through the stack and over the bare client in turns of a
// few calls each, which goes first alternating, so that the drift of a loaded machine falls on
// both alike; the ratios are read from one run.
void BM_RoundTripsBeside(benchmark::State& state) {
    const int perTurn = 20;
    CStackSetup stack;
    CBareSetup bare;
    RegisterRequest request = registration(static_cast<int>(state.range(0)));
    COwnerThreadCaller caller(stack, request);
    CBareCaller bareCaller(bare, request);
    std::vector<double> ours;
    std::vector<double> baseline;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == oursFirst) {
                caller.run(perTurn, ours);
            } else if (!bareCaller.run(state, perTurn, baseline)) {
                return;
            }
        }
        oursFirst = !oursFirst;
    }
    state.SetItemsProcessed(state.iterations() * perTurn);
    reportBeside(state, ours, baseline);
}

} // namespace

BENCHMARK(BM_RpcStackRoundTrips)->Arg(16)->Arg(4096)->UseRealTime();
BENCHMARK(BM_RpcStackRoundTripsFromOwnerThread)->Arg(16)->Arg(4096)->UseRealTime();
BENCHMARK(BM_BareTlsRoundTrips)->Arg(16)->Arg(4096)->UseRealTime();
BENCHMARK(BM_RoundTripsBeside)->Arg(16)->Arg(4096)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
