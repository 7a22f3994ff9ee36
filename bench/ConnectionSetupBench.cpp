// The cost of setting up a control connection: connect, TLS handshake and one clientRegister
// answered, then close, through the whole stack (transport, RPC controller, generated stub)
// against the loopback test platform, beside a bare blocking OpenSSL client doing the same
// handshake and registration against the same platform in the same run. A second figure runs
// many such cycles and reports the heap in use and the resident size after 100 and after 1,000
// of them, which must not grow beyond what a fixed cache explains.
//
// The platform runs in a child process, so that its own records of every connection do not
// count in the client's memory.
#include "GandryClientService.zelk.h"
#include "QXThreads/CLogger.h"
#include "RegisterResponse.pb.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcTypedCallback.h"
#include "bench/BenchWire.h"
#include "bench/BesideLatencies.h"
#include "bench/BlockingTlsRead.h"
#include "bench/CTransportOwner.h"
#include "tools/testplatform/CTestPlatform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint16_t g_controlPort = 0;
std::string g_caFile;

class CAnswered : public CRpcTypedCallback<CRegisterResponse> {
public:
    void invoke(CRpcClientHandle* handle) override {
        std::lock_guard<std::mutex> lock(*mutex);
        *gandryId = response != nullptr ? response->message().gandry_id() : 0;
        *done = true;
        changed->notify_all();
    }
    std::mutex* mutex;
    std::condition_variable* changed;
    bool* done;
    uint32_t* gandryId;
};

CSocketAddress control() {
    CSocketAddress address;
    address.setIp("127.0.0.1");
    address.setPort(g_controlPort);
    return address;
}

struct CStack {
    CStack() : transport("gandry") {
        CLogger::getInstance()->setEnabled(false);
        transport.connectOutput(CCFSSLClientService::PORT_RECEIVED_MESSAGES, &owner);
        transport.connectOutput(CCFSSLClientService::PORT_CONNECTION_STATUS, &owner);
        transport.setService(&owner);
        client = std::make_unique<CGandryClientService>(0, &transport);
        owner.start();
        transport.start();
        settings.trustAnchorFile = g_caFile;
        settings.serverHostName = "127.0.0.1";
    }
    ~CStack() {
        transport.stop();
        owner.stop();
        client.reset();
    }

    // One cycle: connect, register, close. False when any step failed.
    bool cycle(const RegisterRequest& request) {
        transport.connect(control(), &settings, &settings);
        uint32_t id = owner.waitForOutcome();
        if (id == 0) {
            return false;
        }
        CConnectionId connection(id, control(), ConnectionIdTypeTcp, 0);
        auto* endPoint = new CConnectionRpcEndPoint(connection);
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        uint32_t gandryId = 0;
        auto* callback = new CAnswered;
        callback->mutex = &mutex;
        callback->changed = &changed;
        callback->done = &done;
        callback->gandryId = &gandryId;
        client->clientRegister(endPoint, request, callback);
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return done; });
        }
        transport.closeConnection(connection);
        endPoint->refRelease();
        return gandryId != 0;
    }

    CTransportOwner owner;
    CCFSSLRpcClientService transport;
    std::unique_ptr<CGandryClientService> client;
    Platform::CStreamSettings settings;
};

// A blocking OpenSSL client verifying the platform as the stack does, one connection a cycle.
class CBareClient {
public:
    CBareClient() {
        context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_load_verify_locations(context, g_caFile.c_str(), nullptr);
    }
    ~CBareClient() { SSL_CTX_free(context); }

    bool cycle(const RegisterRequest& request) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(g_controlPort);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        SSL* ssl = SSL_new(context);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
        SSL_set_fd(ssl, fd);
        ok = ok && SSL_connect(ssl) == 1;
        if (ok) {
            std::string call = BenchWire::registerCall(1, request);
            ok = SSL_write(ssl, call.data(), static_cast<int>(call.size())) == static_cast<int>(call.size());
        }
        if (ok) {
            // The answer: start byte, 16-bit length, body (a registration answer is short).
            char header[3];
            ok = BenchWire::readExactly(ssl, header, 3) && header[0] == 'f';
            std::vector<char> body(ok ? (static_cast<uint8_t>(header[1]) << 8 | static_cast<uint8_t>(header[2])) : 0);
            ok = ok && body.size() > 7 && BenchWire::readExactly(ssl, body.data(), body.size());
            RpcMessage answer;
            RegisterResponse result;
            ok = ok && answer.ParsePartialFromArray(body.data() + 7, static_cast<int>(body.size() - 7)) &&
                 result.ParseFromString(answer.response().response_message()) && result.gandry_id() != 0;
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
        return ok;
    }

private:
    SSL_CTX* context;
};

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void report(benchmark::State& state, std::vector<double>& latencies) {
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}

template <class TClient> void measureCycles(benchmark::State& state) {
    TClient client;
    RegisterRequest request = BenchWire::registration(16);
    std::vector<double> latencies;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        if (!client.cycle(request)) {
            state.SkipWithError("a connect and register cycle failed");
            break;
        }
        latencies.push_back(microsecondsSince(start));
    }
    report(state, latencies);
}

void BM_StackConnectRegisterClose(benchmark::State& state) {
    measureCycles<CStack>(state);
}

void BM_BareTlsConnectRegisterClose(benchmark::State& state) {
    measureCycles<CBareClient>(state);
}

// The stack's cycle and the bare client's in turns, which goes first alternating, so that the
// drift of a loaded machine falls on both alike; the ratios are read from one run.
void BM_ConnectRegisterCloseBeside(benchmark::State& state) {
    CStack stack;
    CBareClient bare;
    RegisterRequest request = BenchWire::registration(16);
    std::vector<double> ours;
    std::vector<double> baseline;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool runOurs = (turn == 0) == oursFirst;
            Clock::time_point start = Clock::now();
            if (!(runOurs ? stack.cycle(request) : bare.cycle(request))) {
                state.SkipWithError("a connect and register cycle failed");
                return;
            }
            (runOurs ? ours : baseline).push_back(microsecondsSince(start));
        }
        oursFirst = !oursFirst;
    }
    reportBeside(state, ours, baseline);
}

size_t heapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

void BM_StackMemoryAfterCycles(benchmark::State& state) {
    for (auto _ : state) {
        CStack stack;
        RegisterRequest request = BenchWire::registration(16);
        for (int cycle = 1; cycle <= 1000; ++cycle) {
            if (!stack.cycle(request)) {
                state.SkipWithError("a connect and register cycle failed");
                return;
            }
            if (cycle == 100) {
                state.counters["heap_kB_100"] = static_cast<double>(heapInUse()) / 1024;
                state.counters["rss_kB_100"] = static_cast<double>(residentBytes()) / 1024;
            }
        }
        state.counters["heap_kB_1000"] = static_cast<double>(heapInUse()) / 1024;
        state.counters["rss_kB_1000"] = static_cast<double>(residentBytes()) / 1024;
    }
}

// Runs the platform in a child process until the parent closes the pipe; the parent learns its
// control port and CA file through the other pipe.
pid_t startPlatform() {
    int toParent[2];
    int toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        TestPlatform::CPlatformOptions options;
        options.log = false;
        TestPlatform::CTestPlatform platform(options);
        platform.start();
        std::string line = std::to_string(platform.controlPort()) + " " + platform.caFile() + "\n";
        ssize_t written = ::write(toParent[1], line.data(), line.size());
        (void)written;
        char byte;
        while (::read(toChild[0], &byte, 1) > 0) {
        }
        platform.stop();
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    std::string line;
    char byte;
    while (::read(toParent[0], &byte, 1) == 1 && byte != '\n') {
        line.push_back(byte);
    }
    ::close(toParent[0]);
    size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        throw std::runtime_error("the platform did not start");
    }
    g_controlPort = static_cast<uint16_t>(std::stoi(line.substr(0, blank)));
    g_caFile = line.substr(blank + 1);
    // Kept open for the life of the run; its end tells the platform to stop.
    static int keep = toChild[1];
    (void)keep;
    return child;
}

} // namespace

BENCHMARK(BM_StackConnectRegisterClose)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareTlsConnectRegisterClose)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ConnectRegisterCloseBeside)->UseRealTime()->MinTime(4.0);
BENCHMARK(BM_StackMemoryAfterCycles)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    pid_t platform = startPlatform();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::kill(platform, SIGTERM);
    ::waitpid(platform, nullptr, 0);
    return 0;
}
