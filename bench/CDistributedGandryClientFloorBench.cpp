// The user's own floor through the client core against the loopback test platform, each beside a
// baseline in the same run:
// - a press until sub-status 2 (request, the broadcast server's grant, the client's worker and the
//   sub-status callback), beside one round trip of the same floor request through the project's
//   own RPC transport and stub alone, with no client core;
// - sendFloorMediaPacket until a listener's socket has the datagram from the relay, beside the
//   same datagram sent from a bare UDP socket through the relay to the same listener.
// Read each figure as the ratio of the two times (counter "ratio").
#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.zelk.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "Client/CDistributedGandryClient.h"
#include "QXThreads/CLogger.h"
#include "ThreadServices/CMediaPacket.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/tools/testplatform/ClientStackSupport.h"
#include "tests/tools/testplatform/PlatformTestSupport.h"
#include "tools/testplatform/CTestPlatform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

TestPlatform::CTestPlatform& platform() {
    static TestPlatform::CTestPlatform* instance = [] {
        TestPlatform::CPlatformOptions options;
        options.log = false;
        options.accounts.addAccount("stack", "pw", 7000);
        auto* started = new TestPlatform::CTestPlatform(options);
        started->start();
        return started;
    }();
    return *instance;
}

// The client core, signed in as a guest and tuned to the frequency, with its sub-status waited on.
class CTunedClient {
public:
    explicit CTunedClient(uint32_t frequency) : zelkHome("ZELK_HOME", home.path()) {
        TestPlatform::CTestPlatform& servers = platform();
        client.setStatusCallback(&CTunedClient::onStatus, this);
        client.setSubStatusCallback(&CTunedClient::onSubStatus, this);
        ClientTests::pointAtPlatform(client, servers);
        client.connect();
        waitFor(status, StatusConnected);
        client.registerGuest("com.orvane.zelk", "", "bench-device", "CET", "en_GB", "en", 3600);
        waitFor(status, StatusRegistered);
        client.tuneToFrequency(frequency);
        waitFor(status, StatusTuned);
    }
    void waitForSubStatus(int value) { waitFor(subStatus, value); }
    void resetSubStatus() {
        std::lock_guard<std::mutex> lock(mutex);
        subStatus = -1;
    }

    TestSupport::CTemporaryFolder home;
    TestSupport::CEnvironmentGuard zelkHome;
    CDistributedGandryClient client;

private:
    static void onStatus(int value, void* context) {
        static_cast<CTunedClient*>(context)->set(&CTunedClient::status, value);
    }
    static void onSubStatus(int value, void* context) {
        static_cast<CTunedClient*>(context)->set(&CTunedClient::subStatus, value);
    }
    void set(int CTunedClient::*field, int value) {
        std::lock_guard<std::mutex> lock(mutex);
        this->*field = value;
        changed.notify_all();
    }
    void waitFor(int& field, int value) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return field == value; })) {
            throw std::runtime_error("value " + std::to_string(value) + " not reached");
        }
    }
    std::mutex mutex;
    std::condition_variable changed;
    int status = -1;
    int subStatus = -1;
};

void report(benchmark::State& state, Clock::duration ours, Clock::duration baseline) {
    const double n = static_cast<double>(state.iterations());
    const double oursMicros = std::chrono::duration<double, std::micro>(ours).count() / n;
    const double baselineMicros = std::chrono::duration<double, std::micro>(baseline).count() / n;
    state.counters["ours_us"] = oursMicros;
    state.counters["baseline_us"] = baselineMicros;
    state.counters["ratio"] = baselineMicros > 0 ? oursMicros / baselineMicros : 0;
}

void BM_FloorPressUntilGrantedBesideBareRpcRoundTrip(benchmark::State& state) {
    CLogger::getInstance()->setEnabled(false);
    TestPlatform::CTestPlatform& servers = platform();
    CTunedClient ours(100);
    // The baseline participant: the transport and stubs alone, tuned to another frequency so
    // the two floors never meet.
    TestPlatformTests::CClientStack stack(servers.caFile());
    CConnectionRpcEndPoint* control = TestPlatformTests::registerAccount(servers, stack, "stack", 7000);
    CConnectionRpcEndPoint* broadcast =
        control == nullptr ? nullptr : TestPlatformTests::tuneFrequency(stack, control, 7000, 101);
    if (broadcast == nullptr) {
        state.SkipWithError("baseline participant not tuned");
        return;
    }
    Clock::duration oursTime{}, baselineTime{};
    for (auto _ : state) {
        ours.resetSubStatus();
        auto start = Clock::now();
        ours.client.requestFloor();
        ours.waitForSubStatus(SubStatusFloorGranted);
        oursTime += Clock::now() - start;
        ours.client.releaseFloor();

        AudioBroadcastRequest request;
        request.set_destination_id(101);
        start = Clock::now();
        const TestPlatformTests::CAnswer answer =
            TestPlatformTests::ask<CAudioBroadcastResponse>(stack, [&](CRpcCallback* callback) {
                stack.broadcast.requestFloor(broadcast, request, callback);
            });
        baselineTime += Clock::now() - start;
        if (answer.codes != "0 0") {
            state.SkipWithError(("baseline floor refused: " + answer.codes).c_str());
            break;
        }
        AudioBroadcastResponse granted;
        granted.ParseFromString(answer.bytes);
        AudioBroadcastTerminateRequest release;
        release.set_message_id(granted.message_id());
        stack.broadcast.releaseFloor(broadcast, release, nullptr);
    }
    report(state, oursTime, baselineTime);
}
BENCHMARK(BM_FloorPressUntilGrantedBesideBareRpcRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_FloorMediaPacketUntilHeardBesideBareUdpSend(benchmark::State& state) {
    CLogger::getInstance()->setEnabled(false);
    TestPlatform::CTestPlatform& servers = platform();
    CTunedClient speaker(102);
    auto listener = TestPlatformTests::tunedParticipant(servers, TestPlatformTests::guestRequest(), 102);
    if (!listener) {
        state.SkipWithError("listener not tuned");
        return;
    }
    speaker.resetSubStatus();
    speaker.client.requestFloor();
    speaker.waitForSubStatus(SubStatusFloorGranted);
    const auto notice = listener->broadcast->waitForCall(TestPlatformTests::clientBroadcastService, 2);
    if (!notice) {
        state.SkipWithError("no floor notice");
        return;
    }
    const auto starting = TestPlatformTests::parsed<AudioBroadcastStartingRequest>(notice->payload);
    const uint16_t floorPort = static_cast<uint16_t>(starting.broadcast_address().port());
    TestPlatformTests::joinMedia(servers, *listener, floorPort);
    TestPlatformTests::CUdpTestPeer bare;
    const std::string payload(40, 'v');
    uint32_t sequence = 1;
    Clock::duration oursTime{}, baselineTime{};
    for (auto _ : state) {
        CMediaPacket packet(static_cast<int>(payload.size()));
        packet.setSequenceNumber(sequence++);
        packet.setPayload(payload.data());
        auto start = Clock::now();
        speaker.client.sendFloorMediaPacket(&packet);
        auto heard = listener->media.receive(std::chrono::seconds(5));
        oursTime += Clock::now() - start;
        if (!heard) {
            state.SkipWithError("speaker's packet not heard");
            break;
        }
        const std::string datagram = TestPlatform::CWireFormat::mediaDatagram(
            starting.message_id(), starting.source_id(), sequence++, payload);
        start = Clock::now();
        bare.sendTo(floorPort, datagram);
        heard = listener->media.receive(std::chrono::seconds(5));
        baselineTime += Clock::now() - start;
        if (!heard) {
            state.SkipWithError("bare packet not heard");
            break;
        }
    }
    speaker.client.releaseFloor();
    report(state, oursTime, baselineTime);
}
BENCHMARK(BM_FloorMediaPacketUntilHeardBesideBareUdpSend)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
