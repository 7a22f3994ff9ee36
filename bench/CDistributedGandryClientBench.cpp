// The sign-in road of the client core against the loopback test platform: from connect until
// StatusRegistered (TLS handshake with the control server, then one register round trip through
// the transport, the RPC layer and the client's worker), beside a bare blocking TLS client that
// does the same handshake and the same register round trip with the same platform in the same
// run. Read the figure as the ratio of the two times per sign-in.
#include "Client/CDistributedGandryClient.h"
#include "QXThreads/CLogger.h"
#include "RegisterRequest.pb.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/tools/testplatform/CRawPlatformClient.h"
#include "tools/testplatform/CTestPlatform.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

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

// Waits for statuses reported by the client.
class CStatusWaiter {
public:
    static void onStatus(int status, void* context) {
        auto* waiter = static_cast<CStatusWaiter*>(context);
        std::lock_guard<std::mutex> lock(waiter->mutex);
        waiter->last = status;
        waiter->changed.notify_all();
    }
    void waitFor(int status) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return last == status || failed(); }) ||
            last != status) {
            throw std::runtime_error("status " + std::to_string(status) + " not reached, last " +
                                     std::to_string(last));
        }
    }

private:
    bool failed() const {
        return last == StatusConnectionFailed || last == StatusRegistrationFailed ||
               last == StatusDisconnected;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int last = -1;
};

void BM_ClientConnectUntilRegistered(benchmark::State& state) {
    CLogger::getInstance()->setEnabled(false);
    TestPlatform::CTestPlatform& servers = platform();
    TestSupport::CTemporaryFolder home;
    TestSupport::CEnvironmentGuard zelkHome("ZELK_HOME", home.path());
    CDistributedGandryClient client;
    CStatusWaiter waiter;
    client.setStatusCallback(&CStatusWaiter::onStatus, &waiter);
    Platform::CStreamSettings settings;
    settings.trustAnchorFile = servers.caFile();
    settings.serverHostName = "localhost";
    client.setReadStreamProperties(&settings);
    client.setWriteStreamProperties(&settings);
    client.setServerAddress(servers.host(), servers.controlPort());
    // The first connect also creates the services: not part of a sign-in.
    client.connect();
    waiter.waitFor(StatusConnected);
    for (auto _ : state) {
        client.connect();
        waiter.waitFor(StatusConnected);
        if (client.registerGuest("com.orvane.zelk", "", "bench-device", "CET", "en_GB", "en", 3600) != 1) {
            state.SkipWithError("register not sent");
            break;
        }
        waiter.waitFor(StatusRegistered);
    }
    client.disconnect();
}
BENCHMARK(BM_ClientConnectUntilRegistered)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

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

} // namespace

BENCHMARK_MAIN();
