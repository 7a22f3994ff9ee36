#include "QXAudio/CAUBase.h"

#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CAudioStream.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/COSStatusException.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int levelCountShift = 40;
constexpr std::uint64_t levelSumMask = (std::uint64_t{1} << levelCountShift) - 1;
constexpr std::uint64_t levelCountLimit = (std::uint64_t{1} << (64 - levelCountShift)) - 1;

void check(int status, const char* text) {
    if (status != 0) {
        throw COSStatusException(text, status);
    }
}

} // namespace

CAUBase::CAUBase(float sampleRate, int channels, int mode)
    : graph(nullptr), mixerUnit(nullptr), ioUnit(nullptr), mode(mode), statusCallback(nullptr),
      statusContext(nullptr), noAudioReported(false), meteringEnabled(true), levelCounters(0),
      status(StatusStopped), muted(false), gain(1.0f) {
    format.setSampleRate(sampleRate);
    format.setFormatID(AudioFormatLinearPCM);
    format.setFormatFlags(AudioFormatFlagIsSignedInteger | AudioFormatFlagIsPacked);
    format.setBitsPerChannel(16);
    format.setChannelsPerFrame(static_cast<std::uint32_t>(channels));
    format.setFramesPerPacket(1);
    format.setBytesPerPacket(static_cast<std::uint32_t>(channels) * 2);
    format.setBytesPerFrame(static_cast<std::uint32_t>(channels) * 2);
}

CAUBase::~CAUBase() {
    disposeStreams();
}

void CAUBase::setStatusCallback(StatusCallback callback, void* context) {
    statusCallback = callback;
    statusContext = context;
}

void CAUBase::reportEvent(int event) {
    if (statusCallback != nullptr) {
        statusCallback(event, this, statusContext);
    }
}

void CAUBase::disposeStreams() {
    delete graph;
    graph = nullptr;
    mixerUnit = nullptr;
    delete ioUnit;
    ioUnit = nullptr;
}

void CAUBase::start() {
    reportEvent(EventStarted);
    try {
        if (mode == ModePlayback) {
            buildPlayback();
        } else {
            buildCapture();
        }
    } catch (...) {
        // Nothing of a failed build stays behind; the status is what it was.
        disposeStreams();
        throw;
    }
    levelCounters.store(0);
    status.store(StatusRunning);
}

void CAUBase::buildPlayback() {
    disposeStreams();
    CAudioDevice* device = CAudioEngine::getDevice();
    const double rate = format.getSampleRate();
    const unsigned channels = format.get()->channelsPerFrame;
    check(CAudioStream::create(device, EAudioStep::CreateGraph, &graph), "Unable to create audio graph");
    check(graph->enable(EAudioStep::AddOutputNode, false, true), "Unable to create io node");
    check(graph->perform(EAudioStep::AddMixerNode), "Unable to create mixer node");
    check(graph->checkDevice(EAudioStep::OpenGraph), "Unable to open graph");
    check(graph->perform(EAudioStep::GetMixerUnit), "Unable to obtain mixer unit");
    mixerUnit = graph;
    check(mixerUnit->perform(EAudioStep::SetMixerBusCount), "Unable to set mixer bus count");
    check(mixerUnit->setFormat(EAudioStep::SetOutputStreamFormat, rate, channels), "Unable to set output stream format");
    check(mixerUnit->setFormat(EAudioStep::SetSampleRate, rate, channels), "Unable to set sample rate");
    // Blocks never exceed the engine's own limit, so a refused maximum changes nothing.
    mixerUnit->perform(EAudioStep::SetMaximumFramesPerSlice);
    check(mixerUnit->setRenderCallback(EAudioStep::SetPlaybackCallback, &CAUBase::renderCallback, this),
          "Unable to register playback callback");
    check(graph->perform(EAudioStep::ConnectMixer), "Unable to connect mixer to io");
    check(graph->initialize(EAudioStep::InitializeGraph), "Unable to initialize graph");
    check(graph->start(EAudioStep::StartGraph), "Unable to start audio unit");
    applyGain();
}

void CAUBase::buildCapture() {
    disposeStreams();
    CAudioDevice* device = CAudioEngine::getDevice();
    const double rate = format.getSampleRate();
    const unsigned channels = format.get()->channelsPerFrame;
    check(CAudioStream::create(device, EAudioStep::InstantiateUnit, &ioUnit), "Unable to instantiate audio unit");
    check(ioUnit->enable(EAudioStep::EnableInput, true, true), "Unable to activate recording on audio unit");
    if (mode == ModeRecordAndPlayback) {
        check(ioUnit->enable(EAudioStep::EnableOutput, false, true), "Unable to activate playback on audio unit");
        check(ioUnit->setRenderCallback(EAudioStep::SetPlaybackCallback, &CAUBase::renderCallback, this),
              "Unable to register playback callback");
        check(ioUnit->setFormat(EAudioStep::SetOutputStreamFormat, rate, channels),
              "Unable to set output stream format");
    } else {
        check(ioUnit->enable(EAudioStep::DisableOutput, false, false), "Unable to deactivate playback on audio unit");
    }
    check(ioUnit->checkDevice(EAudioStep::InstantiateUnit), "Unable to instantiate audio unit");
    check(ioUnit->setInputCallback(EAudioStep::SetRecordingCallback, &CAUBase::inputCallback, this),
          "Unable to register recording callback");
    check(ioUnit->setFormat(EAudioStep::SetInputStreamFormat, rate, channels), "Unable to set input stream format");
    // The engine always renders captured input into the caller's buffer.
    ioUnit->perform(EAudioStep::SetNoBufferAllocation);
    check(ioUnit->initialize(EAudioStep::InitializeUnit), "Unable to initialize audio unit");
    check(ioUnit->start(EAudioStep::StartUnit), "Unable to start audio unit");
}

void CAUBase::stop() {
    if (status.load() == StatusRunning) {
        teardown();
    } else {
        CLogger::getInstance()->log(2, "Stopping audio unit wwhile not playing");
    }
    stopped();
}

void CAUBase::halt() {
    teardown();
    status.store(StatusHalted);
}

void CAUBase::stopped() {
    status.store(StatusStopped);
    reportEvent(EventStopped);
}

void CAUBase::teardown() {
    struct SDisposer {
        CAUBase* unit;
        ~SDisposer() { unit->disposeStreams(); }
    } disposer{this};
    if (graph != nullptr) {
        bool running = false;
        check(graph->isRunning(EAudioStep::GetRunningStatus, &running), "Unable to get graph running status");
        if (running) {
            check(graph->stop(EAudioStep::StopGraph), "Unable to get stop graph");
        }
    }
    if (ioUnit != nullptr) {
        check(ioUnit->stop(EAudioStep::StopUnit), "Unable to stop audio unit");
    }
}

void CAUBase::setGain(float value) {
    gain.store(value);
    if (status.load() == StatusRunning) {
        applyGain();
    }
}

void CAUBase::applyGain() {
    if (graph == nullptr) {
        return;
    }
    bool running = false;
    check(graph->isRunning(EAudioStep::GetRunningStatus, &running), "Unable to get graph running status");
    if (running) {
        check(graph->setVolume(EAudioStep::SetGain, gain.load()), "Unable to set graph gain");
    }
}

int CAUBase::renderOutput(std::uint32_t*, const AudioTimeStamp*, std::uint32_t, std::uint32_t, AudioBufferList*) {
    return 0;
}

int CAUBase::captureInput(std::uint32_t*, const AudioTimeStamp*, std::uint32_t, std::uint32_t, AudioBufferList*) {
    return 0;
}

void CAUBase::updateLevelMeter(const AudioBufferList* data) {
    if (!meteringEnabled.load(std::memory_order_relaxed) || data == nullptr) {
        return;
    }
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (std::uint32_t b = 0; b < data->numberBuffers; ++b) {
        const AudioBuffer& buffer = data->buffers[b];
        if (buffer.dataByteSize <= 1 || buffer.data == nullptr) {
            continue;
        }
        const std::int16_t* samples = static_cast<const std::int16_t*>(buffer.data);
        const std::uint32_t n = buffer.dataByteSize / 2;
        for (std::uint32_t i = 0; i < n; ++i) {
            // In 32 bits, so that -32768 counts as 32768.
            sum += static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(samples[i])));
        }
        count += n;
    }
    if (count == 0) {
        return;
    }
    std::uint64_t old = levelCounters.load(std::memory_order_relaxed);
    std::uint64_t updated;
    do {
        std::uint64_t oldCount = old >> levelCountShift;
        std::uint64_t oldSum = old & levelSumMask;
        std::uint64_t newCount = oldCount + count;
        std::uint64_t newSum = oldSum + sum;
        // Unread for minutes: halving both keeps the mean and makes room.
        while (newCount > levelCountLimit) {
            newCount /= 2;
            newSum /= 2;
        }
        updated = (newCount << levelCountShift) | newSum;
    } while (!levelCounters.compare_exchange_weak(old, updated, std::memory_order_relaxed));
}

float CAUBase::getAudioLevel() {
    if ((levelCounters.load() >> levelCountShift) == 0) {
        return 0.0f;
    }
    const std::uint64_t taken = levelCounters.exchange(0);
    const std::uint64_t count = taken >> levelCountShift;
    if (count == 0) {
        return 0.0f;
    }
    const std::uint64_t mean = (taken & levelSumMask) / count;
    return mean >= 1000 ? 1.0f : static_cast<float>(mean) / 1000.0f;
}

int CAUBase::renderCallback(void* context, std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp,
                            std::uint32_t busNumber, std::uint32_t frameCount, AudioBufferList* data) {
    CAUBase* unit = static_cast<CAUBase*>(context);
    const int result = unit->renderOutput(actionFlags, timeStamp, busNumber, frameCount, data);
    if (result == 0) {
        unit->updateLevelMeter(data);
    }
    if (unit->muted.load(std::memory_order_relaxed)) {
        for (std::uint32_t b = 0; b < data->numberBuffers; ++b) {
            if (data->buffers[b].dataByteSize != 0) {
                std::memset(data->buffers[b].data, 0, data->buffers[b].dataByteSize);
            }
        }
    }
    if (data->numberBuffers >= 1 && data->buffers[0].dataByteSize != 0) {
        unit->noAudioReported.store(false, std::memory_order_relaxed);
    } else if (!unit->noAudioReported.load(std::memory_order_relaxed)) {
        unit->reportEvent(EventNoMoreAudio);
        unit->noAudioReported.store(true, std::memory_order_relaxed);
    }
    return result;
}

int CAUBase::inputCallback(void* context, std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp,
                           std::uint32_t busNumber, std::uint32_t frameCount, AudioBufferList* data) {
    return static_cast<CAUBase*>(context)->captureInput(actionFlags, timeStamp, busNumber, frameCount, data);
}
