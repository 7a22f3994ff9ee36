// The audio units' own cost beside the bare codec on the same audio, in the same run, with
// SILK at 16 kHz (20 ms packets, 14 000 bit/s) and 5 s of the speech-like test signal:
// - the player's render path (packets filed into its queue, chosen by the render thread's
//   provider and pulled through the decoder in 320-frame renders) beside the bare decoder
//   decoding the same packets, each copied once as the receiver does;
// - capture to packets (20 ms captures handed to the engine's stream as a device does, through
//   its ring and input thread into the recorder's slots, the recorder's thread encoding and
//   handing out media packets) beside the bare encoder encoding the same frames, in the
//   processor time of the whole process.
#include "Client/CAudioPacketQueue.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CAudioDevice.h"
#include "QXAudio/CAUPlayer.h"
#include "QXAudio/CAURecorder.h"
#include "QXAudio/SILK/CSILKDecoder.h"
#include "QXAudio/SILK/CSILKEncoder.h"
#include "QXThreads/CDataBuffer.h"
#include "ThreadServices/CMediaPacket.h"
#include "bench/RunBeside.h"
#include "bench/SILKBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace SILKBenchSupport;

std::atomic<std::size_t> bytes{0};
std::atomic<std::size_t> packetCount{0};
// The packet count the measuring thread waits for: the packet callback wakes it once, when the
// count is reached, instead of the thread looking again and again.
std::atomic<std::size_t> packetTarget{0};
std::mutex packetMutex;
std::condition_variable packetsReached;

constexpr unsigned frameSamples = 320;

CMediaPacket* mediaPacket(const Packet& payload, std::uint32_t sequenceNumber) {
    CMediaPacket* packet = new CMediaPacket(static_cast<int>(payload.size()));
    packet->setPayload(payload.data());
    packet->setMessageId(1);
    packet->setSequenceNumber(sequenceNumber);
    return packet;
}

// As runBeside, but in processor time of the whole process: the capture path spreads over the
// device's, the engine's and the recorder's threads, and on a loaded machine the wall clock
// would measure the scheduler's wake-up delays between them rather than their work.
template <typename Ours, typename Baseline>
BesideTimes runBesideInProcessTime(benchmark::State& state, Ours ours, Baseline baseline) {
    auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
    };
    double oursTime = 0, baselineTime = 0;
    std::size_t sink = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool runOurs = (turn == 0) == oursFirst;
            const double start = now();
            sink += runOurs ? ours() : baseline();
            (runOurs ? oursTime : baselineTime) += now() - start;
        }
        oursFirst = !oursFirst;
    }
    benchmark::DoNotOptimize(sink);
    const double n = static_cast<double>(state.iterations());
    return {oursTime / n, baselineTime / n};
}

void report(benchmark::State& state, const BesideTimes& times) {
    state.counters["ours_ms"] = times.ours * 1e3;
    state.counters["baseline_ms"] = times.baseline * 1e3;
    state.counters["ratio"] = times.ours / times.baseline;
}

void BM_PlayerRenderBesideDecoder(benchmark::State& state) {
    CSILKDecoder playerDecoder(rate);
    CSILKDecoder bareDecoder(rate);
    CAUPlayer player(&playerDecoder);
    player.setWillStartCallback([](CAUPlayer*, unsigned, unsigned, void*) {}, nullptr);
    std::vector<std::int16_t> pcm(frameSamples);
    auto viaPlayer = [&] {
        player.restart();
        std::uint32_t number = 0;
        for (const Packet& payload : packets()) {
            player.getAudioPacketQueue()->addPacket(mediaPacket(payload, ++number));
        }
        player.getAudioPacketQueue()->setLastSequenceNumber(1, number);
        playerDecoder.reset();
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < packets().size(); ++i) {
            AudioBufferList list{1, {{1, frameSamples * 2, pcm.data()}}};
            player.renderOutput(nullptr, nullptr, 0, frameSamples, &list);
            bytes += list.buffers[0].dataByteSize;
        }
        return bytes;
    };
    auto bare = [&] {
        bareDecoder.reset();
        std::size_t bytes = 0;
        std::uint8_t payload[CAUPlayer::payloadBufferSize];
        std::uint32_t number = 0;
        for (const Packet& encoded : packets()) {
            std::unique_ptr<CMediaPacket> packet(mediaPacket(encoded, ++number));
            packet->getPayload(payload);
            CDataBuffer frame(payload, static_cast<std::uint32_t>(packet->getPayloadSize()), CDataBuffer::ModeBorrow);
            CDataBuffer out(pcm.data(), frameSamples * 2, CDataBuffer::ModeBorrow);
            bytes += static_cast<std::size_t>(bareDecoder.decode(frame, out));
        }
        return bytes;
    };
    report(state, runBeside(state, viaPlayer, bare));
}

// A device whose captures the benchmark hands over itself, at once, from its own thread.
class CDirectDevice : public CAudioDevice {
public:
    int checkAvailable(bool, bool) override { return 0; }
    double getSampleRate() override { return rate; }
    unsigned getFramesPerPeriod() override { return frameSamples; }
    int openStream(CAudioDeviceClient* streamClient, bool, bool, void** handle) override {
        client = streamClient;
        *handle = this;
        return 0;
    }
    int startStream(void*) override { return 0; }
    int stopStream(void*) override { return 0; }
    int closeStream(void*) override { return 0; }
    void capture(const std::int16_t* samples) { client->deviceCapture(samples, frameSamples); }

private:
    CAudioDeviceClient* client = nullptr;
};

void BM_CaptureToPacketsBesideEncoder(benchmark::State& state) {
    CDirectDevice device;
    CAudioEngine::setDevice(&device);
    CSILKEncoder recorderEncoder(rate);
    configure(recorderEncoder);
    CSILKEncoder bareEncoder(rate);
    configure(bareEncoder);
    CAURecorder recorder(&recorderEncoder);
    recorder.setPacketCallback(
        [](CMediaPacket* packet, CAURecorder*, void*) {
            bytes.fetch_add(static_cast<std::size_t>(packet->getPayloadSize()));
            if (packetCount.fetch_add(1) + 1 == packetTarget.load()) {
                { std::lock_guard<std::mutex> lock(packetMutex); }
                packetsReached.notify_one();
            }
        },
        nullptr);
    const unsigned frames = static_cast<unsigned>(speech().size() / frameSamples);
    // Captures come in steps of six periods, each waiting for its packets, so that the
    // recorder's eight slots never overflow.
    constexpr unsigned step = 6;
    auto viaRecorder = [&] {
        packetCount.store(0);
        recorder.start();
        for (unsigned done = 0; done < frames; done += step) {
            for (unsigned i = done; i < std::min(done + step, frames); ++i) {
                device.capture(speech().data() + i * frameSamples);
            }
            const std::size_t target = std::min(done + step, frames);
            std::unique_lock<std::mutex> lock(packetMutex);
            packetTarget.store(target);
            packetsReached.wait(lock, [target] { return packetCount.load() >= target; });
        }
        recorder.stop();
        return bytes.load();
    };
    auto bare = [&] {
        bareEncoder.reset();
        std::uint8_t space[1024];
        std::size_t written = 0;
        for (unsigned i = 0; i < frames; ++i) {
            const CDataBuffer pcm(const_cast<std::int16_t*>(speech().data() + i * frameSamples), frameSamples * 2,
                                  CDataBuffer::ModeBorrow);
            CDataBuffer out(space, sizeof(space), CDataBuffer::ModeBorrow);
            written += static_cast<std::size_t>(bareEncoder.encode(pcm, out));
        }
        return written;
    };
    report(state, runBesideInProcessTime(state, viaRecorder, bare));
    CAudioEngine::setDevice(nullptr);
}

} // namespace

BENCHMARK(BM_PlayerRenderBesideDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToPacketsBesideEncoder)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
