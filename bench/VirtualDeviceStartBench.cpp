// Making the virtual sound device as the app does at start with ZELK_AUDIO=virtual: with its
// default microphone, the speech-like signal, beside the same device with a silent microphone.
// The app's window gets its content only after the device is made. A second figure: making one
// period (10 ms at 48 000 Hz) of the speech-like signal, which the capture thread now does as it
// reaches it, beside the period's own length.
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CAudioDevice.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "bench/RunBeside.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::size_t makeDevice(const char* microphone) {
    ::setenv("ZELK_AUDIO", "virtual", 1);
    ::setenv("ZELK_AUDIO_MICROPHONE", microphone, 1);
    std::unique_ptr<CAudioDevice> device(CAudioEngine::makeDeviceFromEnvironment());
    return device != nullptr ? 1 : 0;
}

void BM_MakeVirtualDeviceWithSpeech(benchmark::State& state) {
    const BesideTimes times = runBeside(state, [] { return makeDevice("speech"); }, [] { return makeDevice("silence"); });
    state.counters["ours_ms"] = times.ours * 1e3;
    state.counters["baseline_ms"] = times.baseline * 1e3;
    state.counters["ratio"] = times.ours / times.baseline;
}
BENCHMARK(BM_MakeVirtualDeviceWithSpeech)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SpeechForOnePeriod(benchmark::State& state) {
    constexpr double rate = 48000;
    constexpr std::size_t period = 480;
    CVirtualAudioDevice::SignalSource source = CVirtualAudioDevice::speechLikeSource(rate);
    std::vector<std::int16_t> samples(period);
    std::size_t sink = 0;
    for (auto _ : state) {
        source(samples.data(), period);
        sink += static_cast<std::size_t>(samples[0]);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["period_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * period / rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpeechForOnePeriod);

} // namespace

BENCHMARK_MAIN();
