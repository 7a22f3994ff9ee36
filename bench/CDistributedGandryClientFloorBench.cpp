// The user's own floor through the client core against the loopback test platform, each beside a
// baseline in the same run, the two taking turns (which of them goes first alternates from one
// iteration to the next, so that neither always finds the caches and the platform warm):
// - a press until sub-status 2 (request, the broadcast server's grant, the client's worker and the
//   sub-status callback), beside one round trip of the same floor request through the project's
//   own RPC transport and stub alone, with no client core, answered to a lean callback that wakes
//   the measuring thread once;
// - sendFloorMediaPacket until a listening client core has the packet in its floor queue, beside
//   the same datagram sent from a bare UDP socket through the relay to the same listener.
// Read each figure as the ratio of the two times (counter "ratio").
#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.zelk.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "Client/CAudioPacketQueue.h"
#include "Client/CDistributedGandryClient.h"
#include "Client/CMessagePacketQueue.h"
#include "QXThreads/CLogger.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcTypedCallback.h"
#include "ThreadServices/CMediaPacket.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/tools/testplatform/CUdpTestPeer.h"
#include "tests/tools/testplatform/ClientStackSupport.h"
#include "tools/testplatform/CTestPlatform.h"
#include "tools/testplatform/CWireFormat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;
const auto WAIT = std::chrono::seconds(30);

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

// The client core, signed in as a guest and tuned to the frequency with a floor queue of its own,
// with its sub-status and the arrival of a floor packet waited on.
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
        client.setFloorPacketQueue(&floorQueue);
        client.tuneToFrequency(frequency);
        waitFor(status, StatusTuned);
    }
    ~CTunedClient() { floorQueue.setThresholdCallback(nullptr, 0, nullptr); }
    void waitForSubStatus(int value) { waitFor(subStatus, value); }
    void resetSubStatus() {
        std::lock_guard<std::mutex> lock(mutex);
        subStatus = -1;
    }

    // Empties the broadcast's queue and arms the floor queue to report the next packet.
    void expectPacket(uint32_t messageId) {
        floorQueue.getMutex().lock();
        if (CMessagePacketQueue* broadcast = floorQueue.findQueue(messageId)) {
            const unsigned held = broadcast->getPacketMap().sizeAndFront().first;
            for (unsigned index = 0; index < held; ++index) {
                delete broadcast->getPacketMap().pop();
            }
        }
        floorQueue.getMutex().unlock();
        {
            std::lock_guard<std::mutex> lock(mutex);
            packetArrived = false;
        }
        floorQueue.setThresholdCallback(&CTunedClient::onPacket, 1, this);
    }
    // True once a packet has reached the floor queue since expectPacket.
    bool waitForPacket(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return packetArrived; });
    }

    TestSupport::CTemporaryFolder home;
    TestSupport::CEnvironmentGuard zelkHome;
    CAudioPacketQueue floorQueue;
    CDistributedGandryClient client;

private:
    static void onStatus(int value, void* context) {
        static_cast<CTunedClient*>(context)->set(&CTunedClient::status, value);
    }
    static void onSubStatus(int value, void* context) {
        static_cast<CTunedClient*>(context)->set(&CTunedClient::subStatus, value);
    }
    // With the floor queue's mutex held, on the receiver's thread: only wakes the waiter.
    static void onPacket(uint32_t, CMessagePacketQueue*, void* context) {
        auto* self = static_cast<CTunedClient*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->packetArrived = true;
        self->changed.notify_all();
    }
    void set(int CTunedClient::*field, int value) {
        std::lock_guard<std::mutex> lock(mutex);
        this->*field = value;
        changed.notify_all();
    }
    void waitFor(int& field, int value) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, WAIT, [&] { return field == value; })) {
            throw std::runtime_error("value " + std::to_string(value) + " not reached");
        }
    }
    std::mutex mutex;
    std::condition_variable changed;
    int status = -1;
    int subStatus = -1;
    bool packetArrived = false;
};

// The baseline's answer: the response code and the granted message id, kept by a callback that
// wakes the measuring thread once, and nothing else.
struct CLeanAnswer {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    int responseCode = -1;
    uint32_t messageId = 0;

    // False when no answer came in time.
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, WAIT, [&] { return answered; });
    }
};

class CLeanFloorCallback : public CRpcTypedCallback<CAudioBroadcastResponse> {
public:
    explicit CLeanFloorCallback(CLeanAnswer& answer) : answer(answer) {}
    void invoke(CRpcClientHandle* handle) override {
        const uint32_t messageId = response != nullptr ? response->message().message_id() : 0;
        std::lock_guard<std::mutex> lock(answer.mutex);
        answer.responseCode = handle->getResponseCode();
        answer.messageId = messageId;
        answer.answered = true;
        answer.changed.notify_one();
    }

private:
    CLeanAnswer& answer;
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
    auto pressOurs = [&] {
        ours.resetSubStatus();
        const auto start = Clock::now();
        ours.client.requestFloor();
        ours.waitForSubStatus(SubStatusFloorGranted);
        oursTime += Clock::now() - start;
        ours.client.releaseFloor();
        return true;
    };
    auto pressBaseline = [&] {
        AudioBroadcastRequest request;
        request.set_destination_id(101);
        CLeanAnswer answer;
        const auto start = Clock::now();
        stack.broadcast.requestFloor(broadcast, request, new CLeanFloorCallback(answer));
        const bool answered = answer.wait();
        baselineTime += Clock::now() - start;
        if (!answered || answer.responseCode != 0) {
            state.SkipWithError("baseline floor not granted");
            return false;
        }
        AudioBroadcastTerminateRequest release;
        release.set_message_id(answer.messageId);
        stack.broadcast.releaseFloor(broadcast, release, nullptr);
        return true;
    };
    bool oursFirst = true;
    for (auto _ : state) {
        const bool pressed = oursFirst ? pressOurs() && pressBaseline() : pressBaseline() && pressOurs();
        if (!pressed) {
            break;
        }
        oursFirst = !oursFirst;
    }
    report(state, oursTime, baselineTime);
}
BENCHMARK(BM_FloorPressUntilGrantedBesideBareRpcRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_FloorMediaPacketUntilQueuedBesideBareUdpSend(benchmark::State& state) {
    CLogger::getInstance()->setEnabled(false);
    CTunedClient speaker(102);
    CTunedClient listener(102);
    speaker.resetSubStatus();
    speaker.client.requestFloor();
    speaker.waitForSubStatus(SubStatusFloorGranted);
    const std::string payload(40, 'v');
    uint32_t sequence = 1;
    // Until the listener has joined the floor, the relay has nobody to forward to; the first
    // packet sent also names the floor (message id and source) for the bare datagrams.
    CMediaPacket probe(static_cast<int>(payload.size()));
    bool joined = false;
    for (int attempt = 0; attempt < 500 && !joined; ++attempt) {
        probe.setSequenceNumber(sequence++);
        probe.setPayload(payload.data());
        listener.expectPacket(0);
        speaker.client.sendFloorMediaPacket(&probe);
        joined = listener.waitForPacket(std::chrono::milliseconds(20));
    }
    const uint32_t messageId = probe.getMessageId();
    const uint32_t sourceId = probe.getSourceId();
    if (!joined) {
        state.SkipWithError("listener never heard the floor");
        return;
    }
    // The relay's port for the floor: where the platform received the speaker's packets.
    uint16_t floorPort = 0;
    for (const auto& entry : platform().transcript().entries()) {
        TestPlatform::CMediaPacketView packet;
        if (entry.kind == TestPlatform::CTranscriptEntry::CKind::Datagram && entry.isTransportMessage &&
            entry.message.type == TestPlatform::CWireFormat::typeMedia &&
            TestPlatform::CWireFormat::parseMediaPacket(entry.message.payload, packet) &&
            packet.messageId == messageId) {
            floorPort = entry.localPort;
        }
    }
    if (floorPort == 0) {
        state.SkipWithError("floor's relay port not found");
        return;
    }
    TestPlatformTests::CUdpTestPeer bare;
    Clock::duration oursTime{}, baselineTime{};
    auto sendOurs = [&] {
        CMediaPacket packet(static_cast<int>(payload.size()));
        packet.setSequenceNumber(sequence++);
        packet.setPayload(payload.data());
        listener.expectPacket(messageId);
        const auto start = Clock::now();
        speaker.client.sendFloorMediaPacket(&packet);
        const bool heard = listener.waitForPacket(std::chrono::seconds(5));
        oursTime += Clock::now() - start;
        if (!heard) {
            state.SkipWithError("speaker's packet not queued at the listener");
        }
        return heard;
    };
    auto sendBare = [&] {
        const std::string datagram =
            TestPlatform::CWireFormat::mediaDatagram(messageId, sourceId, sequence++, payload);
        listener.expectPacket(messageId);
        const auto start = Clock::now();
        bare.sendTo(floorPort, datagram);
        const bool heard = listener.waitForPacket(std::chrono::seconds(5));
        baselineTime += Clock::now() - start;
        if (!heard) {
            state.SkipWithError("bare packet not queued at the listener");
        }
        return heard;
    };
    bool oursFirst = true;
    for (auto _ : state) {
        const bool heard = oursFirst ? sendOurs() && sendBare() : sendBare() && sendOurs();
        if (!heard) {
            break;
        }
        oursFirst = !oursFirst;
    }
    speaker.client.releaseFloor();
    report(state, oursTime, baselineTime);
}
BENCHMARK(BM_FloorMediaPacketUntilQueuedBesideBareUdpSend)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
