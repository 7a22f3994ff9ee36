// The client core against the loopback test platform, each beside a baseline run in the same
// program against the same platform:
// - the sign-in (connect until StatusRegistered) beside a bare blocking TLS client doing the
//   same handshake and register round trip;
// - connect until StatusTuned (two TLS handshakes, then register, tune and broadcast tune),
//   from a disconnected client and as a reconnect that first closes the session before,
//   beside a bare blocking TLS client doing the same two handshakes and three round trips;
// - a re-tune on a cached broadcast connection (tune at the control server, then at the
//   broadcast server) beside the same two round trips through the project's RPC transport and
//   stubs alone, without the client core.
// The last two run ours and the baseline in turns and report both times and their ratio.
#include "BroadcastClientService.zelk.h"
#include "BroadcastServerTuneRequest.pb.h"
#include "BroadcastServerTuneResponse.zelk.h"
#include "Client/CDistributedGandryClient.h"
#include "ClientServerService.zelk.h"
#include "GandryClientService.zelk.h"
#include "QXThreads/CLogger.h"
#include "RegisterRequest.pb.h"
#include "RegisterResponse.zelk.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcTypedCallback.h"
#include "RpcMessage.pb.h"
#include "TuneRequest.pb.h"
#include "TuneResponse.zelk.h"
#include "bench/BenchWire.h"
#include "bench/BlockingTlsRead.h"
#include "bench/CTransportOwner.h"
#include "bench/RunBeside.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/tools/testplatform/CRawPlatformClient.h"
#include "tools/testplatform/CTestPlatform.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TestPlatform::CTestPlatform& platform() {
    static TestPlatform::CTestPlatform* instance = [] {
        TestPlatform::CPlatformOptions options;
        options.log = false;
        auto* started = new TestPlatform::CTestPlatform(options);
        started->start();
        return started;
    }();
    return *instance;
}

RegisterRequest guestRegistration() {
    RegisterRequest request;
    request.set_client_version(11);
    request.set_bundle_id("com.orvane.zelk");
    request.mutable_authentication()->set_anonymous(true);
    RegisterAuthorization* authorization = request.mutable_authorization();
    authorization->set_udid("");
    authorization->set_udid2("bench-device");
    authorization->set_timezone("CET");
    authorization->set_locale("en_GB");
    authorization->set_language("en");
    authorization->set_offset_from_gmt(3600);
    return request;
}

void BM_BareTlsHandshakeAndRegister(benchmark::State& state) {
    CLogger::getInstance()->setEnabled(false);
    TestPlatform::CTestPlatform& servers = platform();
    const RegisterRequest request = guestRegistration();
    for (auto _ : state) {
        TestPlatformTests::CRawPlatformClient raw(servers.caFile(), servers.controlPort());
        if (!raw.isConnected()) {
            state.SkipWithError(raw.error().c_str());
            break;
        }
        auto answer = raw.call("GandryClientService", 0, request);
        if (!answer || answer->responseCode != 0) {
            state.SkipWithError("register failed");
            break;
        }
    }
}
BENCHMARK(BM_BareTlsHandshakeAndRegister)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// Counts the statuses the client reports, so that a wait can ask for one reported after a
// given point.
class CStatusCounter {
public:
    static void onStatus(int status, void* context) {
        auto* counter = static_cast<CStatusCounter*>(context);
        std::lock_guard<std::mutex> lock(counter->mutex);
        counter->last = status;
        ++counter->reported;
        counter->changed.notify_all();
    }
    uint64_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return reported;
    }
    // Waits for the status, reported after the count `from`; false when a failure status came
    // instead or nothing came in time.
    bool waitFor(int status, uint64_t from) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30),
                         [&] { return reported > from && (last == status || failed()); });
        return reported > from && last == status;
    }

private:
    bool failed() const {
        return last == StatusConnectionFailed || last == StatusRegistrationFailed ||
               last == StatusTuningFailed || last == StatusDisconnected;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int last = -1;
    uint64_t reported = 0;
};

using Clock = std::chrono::steady_clock;

// Where the time of a connect until tuned goes: the connection (its handshake, and the closes
// of the connections before it), the registration, and the tune (control tune, broadcast
// handshake, broadcast tune).
struct CPhases {
    Clock::duration connect{}, registration{}, tune{};
    int runs = 0;

    void add(Clock::duration connectTime, Clock::duration registrationTime, Clock::duration tuneTime) {
        connect += connectTime;
        registration += registrationTime;
        tune += tuneTime;
        ++runs;
    }
    void report(benchmark::State& state, const std::string& prefix) const {
        if (runs == 0) {
            return;
        }
        auto us = [&](Clock::duration total) {
            return std::chrono::duration<double, std::micro>(total).count() / runs;
        };
        state.counters[prefix + "_connect_us"] = us(connect);
        state.counters[prefix + "_register_us"] = us(registration);
        state.counters[prefix + "_tune_us"] = us(tune);
    }
};

// A client core set up for the platform, in its own key-store folder.
struct CBenchClient {
    CBenchClient() : zelkHome("ZELK_HOME", home.path()) {
        TestPlatform::CTestPlatform& servers = platform();
        client.setStatusCallback(&CStatusCounter::onStatus, &statuses);
        ClientTests::pointAtPlatform(client, servers);
    }
    ~CBenchClient() { client.disconnect(); }

    // connect, register as a guest, tune: false when a step failed.
    // connect and register as a guest; stamps the time the connection was established.
    bool connectAndRegister(Clock::time_point& connected) {
        uint64_t from = statuses.count();
        client.connect();
        if (!statuses.waitFor(StatusConnected, from)) {
            return false;
        }
        connected = Clock::now();
        from = statuses.count();
        return client.registerGuest("com.orvane.zelk", "", "bench-device", "CET", "en_GB", "en", 3600) == 1 &&
               statuses.waitFor(StatusRegistered, from);
    }
    bool connectUntilTuned(uint32_t frequency, CPhases* phases = nullptr) {
        const auto start = Clock::now();
        Clock::time_point connected;
        if (!connectAndRegister(connected)) {
            return false;
        }
        const auto registered = Clock::now();
        if (!tune(frequency)) {
            return false;
        }
        if (phases != nullptr) {
            phases->add(connected - start, registered - connected, Clock::now() - registered);
        }
        return true;
    }
    bool tune(uint32_t frequency) {
        const uint64_t from = statuses.count();
        return client.tuneToFrequency(frequency) == 1 && statuses.waitFor(StatusTuned, from);
    }

    TestSupport::CTemporaryFolder home;
    TestSupport::CEnvironmentGuard zelkHome;
    CStatusCounter statuses;
    CDistributedGandryClient client;
};

void BM_ClientConnectUntilRegistered(benchmark::State& state) {
    CLogger::getInstance()->setEnabled(false);
    CBenchClient ours;
    Clock::time_point connected;
    // The first connect also creates the services: not part of a sign-in.
    if (!ours.connectAndRegister(connected)) {
        state.SkipWithError("the client did not register");
        return;
    }
    for (auto _ : state) {
        if (!ours.connectAndRegister(connected)) {
            state.SkipWithError("the client did not register");
            break;
        }
    }
}
BENCHMARK(BM_ClientConnectUntilRegistered)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void reportBeside(benchmark::State& state, const BesideTimes& times) {
    state.counters["ours_us"] = times.ours * 1e6;
    state.counters["baseline_us"] = times.baseline * 1e6;
    state.counters["ratio"] = times.ours / times.baseline;
}

// The baseline's blocking Gandry client: a TCP connection with Nagle off, a TLS handshake that
// verifies the platform as the client core does (one context for every connection, as the
// client keeps one), and calls that each write one framed request and read frames until its
// answer (a server's call to the client is skipped unanswered).
class CBareGandryClient {
public:
    class CContext {
    public:
        explicit CContext(const std::string& caFile) : context(SSL_CTX_new(TLS_client_method())) {
            SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
            SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
            SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr);
        }
        ~CContext() { SSL_CTX_free(context); }
        CContext(const CContext&) = delete;
        CContext& operator=(const CContext&) = delete;
        SSL_CTX* const context;
    };

    CBareGandryClient(CContext& context, uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ssl = SSL_new(context.context);
        SSL_set1_host(ssl, "localhost");
        SSL_set_fd(ssl, fd);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                    SSL_connect(ssl) == 1;
    }
    ~CBareGandryClient() {
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
    }
    CBareGandryClient(const CBareGandryClient&) = delete;
    CBareGandryClient& operator=(const CBareGandryClient&) = delete;

    // One request and its successful answer's payload; false on any failure.
    bool call(const std::string& service, uint32_t method, const google::protobuf::MessageLite& request,
              std::string& answer) {
        if (!connected) {
            return false;
        }
        const uint32_t id = ++requestId;
        RpcMessage message;
        message.set_message_type(1);
        message.set_service_signature(service);
        message.set_request_id(id);
        message.mutable_request()->set_method_signature(method);
        message.mutable_request()->set_request_message(request.SerializeAsString());
        const std::string frame =
            BenchWire::frameOf(BenchWire::rpcTransportMessage(id, message.SerializeAsString()));
        if (SSL_write(ssl, frame.data(), static_cast<int>(frame.size())) != static_cast<int>(frame.size())) {
            return false;
        }
        for (;;) {
            char header[5];
            if (!BenchWire::readExactly(ssl, header, 3)) {
                return false;
            }
            size_t length = static_cast<uint8_t>(header[1]) << 8 | static_cast<uint8_t>(header[2]);
            if (header[0] == 'g') {
                if (!BenchWire::readExactly(ssl, header + 3, 2)) {
                    return false;
                }
                length =
                    length << 16 | static_cast<uint8_t>(header[3]) << 8 | static_cast<uint8_t>(header[4]);
            } else if (header[0] != 'f') {
                return false;
            }
            std::string body(length, '\0');
            if (length < 7 || !BenchWire::readExactly(ssl, body.data(), length)) {
                return false;
            }
            RpcMessage received;
            if (!received.ParsePartialFromArray(body.data() + 7, static_cast<int>(length - 7))) {
                return false;
            }
            if (received.message_type() == 2 && received.request_id() == id) {
                answer = received.response().response_message();
                return received.response().response_code() == 0;
            }
        }
    }

private:
    int fd = -1;
    SSL* ssl = nullptr;
    bool connected = false;
    uint32_t requestId = 0;
};

// The baseline's connect until tuned; stamps the time of each step's end. The connections
// close when it returns.
bool bareConnectUntilTuned(CBareGandryClient::CContext& context, const RegisterRequest& registration,
                           Clock::time_point& connected, Clock::time_point& registered,
                           Clock::time_point& tuned) {
    TestPlatform::CTestPlatform& servers = platform();
    CBareGandryClient control(context, servers.controlPort());
    connected = Clock::now();
    std::string answer;
    RegisterResponse identity;
    if (!control.call("GandryClientService", 0, registration, answer) || !identity.ParseFromString(answer)) {
        return false;
    }
    registered = Clock::now();
    TuneRequest tune;
    tune.set_frequency(100);
    TuneResponse granted;
    if (!control.call("ClientServerService", 0, tune, answer) || !granted.ParseFromString(answer)) {
        return false;
    }
    CBareGandryClient broadcast(context, static_cast<uint16_t>(granted.broadcast_server_address().port()));
    BroadcastServerTuneRequest join;
    join.set_node_id(granted.frequency());
    join.set_gandry_id(identity.gandry_id());
    if (!broadcast.call("BroadcastClientService", 1, join, answer)) {
        return false;
    }
    tuned = Clock::now();
    return true;
}

// Argument 0: from a disconnected client, beside the bare client until its third answer; the
// disconnect before and the bare client's closes after are not timed. Argument 1: a connect
// that first closes the session before (the client's connect does), beside the bare client
// with its closes timed too.
void BM_ConnectUntilTunedBesideBareTls(benchmark::State& state) {
    CLogger::getInstance()->setEnabled(false);
    TestPlatform::CTestPlatform& servers = platform();
    const bool closesBefore = state.range(0) != 0;
    CBenchClient ours;
    // The first connect also creates the services and the receiver: not part of a sign-in.
    if (!ours.connectUntilTuned(100)) {
        state.SkipWithError("the client did not tune");
        return;
    }
    const RegisterRequest registration = guestRegistration();
    bool failed = false;
    CPhases oursPhases;
    CPhases barePhases;
    auto viaClient = [&]() -> Clock::duration {
        if (!closesBefore) {
            ours.client.disconnect();
        }
        const auto start = Clock::now();
        if (!ours.connectUntilTuned(100, &oursPhases)) {
            failed = true;
        }
        return Clock::now() - start;
    };
    // The same two handshakes and three round trips, one blocking call after the other.
    CBareGandryClient::CContext context(servers.caFile());
    auto bare = [&]() -> Clock::duration {
        const auto start = Clock::now();
        Clock::time_point connected, registered, tuned;
        if (!bareConnectUntilTuned(context, registration, connected, registered, tuned)) {
            failed = true;
        }
        const auto closed = Clock::now();
        barePhases.add((connected - start) + (closesBefore ? closed - tuned : Clock::duration()),
                       registered - connected, tuned - registered);
        return (closesBefore ? closed : tuned) - start;
    };
    const BesideTimes times = runBesideTimed(state, viaClient, bare);
    if (failed) {
        state.SkipWithError("a connect or tune failed");
        return;
    }
    reportBeside(state, times);
    oursPhases.report(state, "ours");
    barePhases.report(state, "bare");
}
BENCHMARK(BM_ConnectUntilTunedBesideBareTls)
    ->ArgName("closesBefore")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(3.0);

// One answer awaited by the caller.
struct CAnswer {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool ok = false;

    bool wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
        const bool answered = done && ok;
        done = false;
        return answered;
    }
};

// Signals the answer; on success first hands the response to the reader.
template <class TResponse> class CAnswerCallback : public CRpcTypedCallback<TResponse> {
public:
    CAnswerCallback(CAnswer& answer, std::function<void(const TResponse&)> reader = nullptr)
        : answer(answer), reader(std::move(reader)) {}
    void invoke(CRpcClientHandle* handle) override {
        const bool ok = !handle->hasError() && this->response != nullptr;
        if (ok && reader) {
            reader(*this->response);
        }
        std::lock_guard<std::mutex> lock(answer.mutex);
        answer.ok = ok;
        answer.done = true;
        answer.changed.notify_all();
    }

private:
    CAnswer& answer;
    std::function<void(const TResponse&)> reader;
};

// The round trips of a tune through the transport and the stubs alone: a registered guest with
// a control connection and, once tuned, a connection to the broadcast server of its frequency.
// Every call goes on a new end point, as the client core sends them.
class CTransportTuner {
public:
    CTransportTuner() : transport("gandry") {
        transport.connectOutput(CCFSSLClientService::PORT_RECEIVED_MESSAGES, &owner);
        transport.connectOutput(CCFSSLClientService::PORT_CONNECTION_STATUS, &owner);
        transport.setService(&owner);
        gandryClient = std::make_unique<CGandryClientService>(0, &transport);
        clientServer = std::make_unique<CClientServerService>(0, &transport);
        broadcastClient = std::make_unique<CBroadcastClientService>(0, &transport);
        owner.start();
        transport.start();
        settings.trustAnchorFile = platform().caFile();
        settings.serverHostName = "localhost";
    }
    ~CTransportTuner() {
        for (const CConnectionId& id : {control, broadcast}) {
            if (id.isSet()) {
                transport.closeConnection(id);
            }
        }
        transport.stop();
        owner.stop();
    }

    // Connects, registers and tunes once (which opens the broadcast connection).
    bool setUp(uint32_t frequency) {
        control = open(platform().controlPort());
        if (!control.isSet()) {
            return false;
        }
        auto* endPoint = new CConnectionRpcEndPoint(control);
        gandryClient->clientRegister(
            endPoint, guestRegistration(),
            new CAnswerCallback<CRegisterResponse>(
                answer, [this](const CRegisterResponse& r) { gandryId = r.message().gandry_id(); }));
        endPoint->refRelease();
        if (!answer.wait()) {
            return false;
        }
        sendTuneAtControl(frequency, false);
        if (!answer.wait()) {
            return false;
        }
        broadcast = open(broadcastPort);
        if (!broadcast.isSet()) {
            return false;
        }
        sendTuneAtBroadcast();
        return answer.wait();
    }

    // A re-tune: the control server's tune, and from its answer's callback (on the worker, as
    // the client core goes on) the broadcast server's on the open connection.
    bool retune(uint32_t frequency) {
        sendTuneAtControl(frequency, true);
        return answer.wait();
    }

private:
    // Answers the control server's tune; then either signals, or sends the broadcast tune
    // whose answer signals.
    class CTuneCallback : public CRpcTypedCallback<CTuneResponse> {
    public:
        CTuneCallback(CTransportTuner& tuner, bool chained) : tuner(tuner), chained(chained) {}
        void invoke(CRpcClientHandle* handle) override {
            const bool ok = !handle->hasError() && response != nullptr;
            if (ok) {
                tuner.tunedFrequency = response->message().frequency();
                tuner.broadcastPort =
                    static_cast<uint16_t>(response->message().broadcast_server_address().port());
                if (chained) {
                    tuner.sendTuneAtBroadcast();
                    return;
                }
            }
            std::lock_guard<std::mutex> lock(tuner.answer.mutex);
            tuner.answer.ok = ok;
            tuner.answer.done = true;
            tuner.answer.changed.notify_all();
        }

    private:
        CTransportTuner& tuner;
        const bool chained;
    };

    CConnectionId open(uint16_t port) {
        CSocketAddress address;
        address.setIp(platform().host());
        address.setPort(port);
        transport.connect(address, &settings, &settings);
        const uint32_t id = owner.waitForOutcome();
        return id == 0 ? CConnectionId() : CConnectionId(id, address, ConnectionIdTypeTcp, 0);
    }
    void sendTuneAtControl(uint32_t frequency, bool chained) {
        TuneRequest request;
        request.set_frequency(frequency);
        auto* endPoint = new CConnectionRpcEndPoint(control);
        clientServer->tune(endPoint, request, new CTuneCallback(*this, chained));
        endPoint->refRelease();
    }
    void sendTuneAtBroadcast() {
        BroadcastServerTuneRequest request;
        request.set_node_id(tunedFrequency);
        request.set_gandry_id(gandryId);
        auto* endPoint = new CConnectionRpcEndPoint(broadcast);
        broadcastClient->tune(endPoint, request, new CAnswerCallback<CBroadcastServerTuneResponse>(answer));
        endPoint->refRelease();
    }

    CAnswer answer;
    CTransportOwner owner;
    CCFSSLRpcClientService transport;
    std::unique_ptr<CGandryClientService> gandryClient;
    std::unique_ptr<CClientServerService> clientServer;
    std::unique_ptr<CBroadcastClientService> broadcastClient;
    Platform::CStreamSettings settings;
    CConnectionId control;
    CConnectionId broadcast;
    // Written by the answers' callbacks on the owner's worker before the answer is signalled.
    uint32_t gandryId = 0;
    uint32_t tunedFrequency = 0;
    uint16_t broadcastPort = 0;
};

void BM_RetuneOnCachedConnectionBesideTransport(benchmark::State& state) {
    CLogger::getInstance()->setEnabled(false);
    CBenchClient ours;
    CTransportTuner baseline;
    if (!ours.connectUntilTuned(100) || !baseline.setUp(100)) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Back and forth between two frequencies of the one broadcast server: its connection is
    // cached, so each tune is the two round trips.
    uint32_t oursNext = 102;
    uint32_t baselineNext = 102;
    bool failed = false;
    auto viaClient = [&]() -> size_t {
        failed = failed || !ours.tune(oursNext);
        oursNext = oursNext == 100 ? 102 : 100;
        return 1;
    };
    auto viaTransport = [&]() -> size_t {
        failed = failed || !baseline.retune(baselineNext);
        baselineNext = baselineNext == 100 ? 102 : 100;
        return 1;
    };
    const BesideTimes times = runBeside(state, viaClient, viaTransport);
    if (failed) {
        state.SkipWithError("a tune failed");
        return;
    }
    reportBeside(state, times);
}
BENCHMARK(BM_RetuneOnCachedConnectionBesideTransport)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
