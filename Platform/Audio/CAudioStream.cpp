#include "Platform/Audio/CAudioStream.h"

#include <portaudio.h>
#include <pthread.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

constexpr int resamplerQuality = 5;
// Half a second of captured audio at the highest unit rate waits for the input thread at most.
constexpr unsigned ringCapacity = 24000;

std::uint64_t monotonicNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

CAudioStream::CAudioStream(CAudioDevice* device)
    : device(device), deviceHandle(nullptr), input(false), output(false), unitRate(0), deviceRate(0),
      deviceFrames(0), renderCallback(nullptr), renderContext(nullptr), inputCallback(nullptr),
      inputContext(nullptr), volume(1.0f), running(false), renderResampler(nullptr), renderFifoCapacity(0),
      renderFifoCount(0), renderPosition(0), shortRenderPending(false), captureResampler(nullptr),
      captureConvertedCapacity(0), inputBlockFrames(0), inputPosition(0), inputQuit(false), pushedSamples(0),
      deliveredSamples(0) {}

int CAudioStream::create(CAudioDevice* device, EAudioStep step, CAudioStream** stream) {
    *stream = nullptr;
    if (device == nullptr) {
        return paNotInitialized;
    }
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    *stream = new CAudioStream(device);
    return paNoError;
}

CAudioStream::~CAudioStream() {
    if (running.load()) {
        device->stopStream(deviceHandle);
        running.store(false);
    }
    stopInputThread();
    closeDevice();
}

void CAudioStream::closeDevice() {
    if (deviceHandle != nullptr) {
        device->closeStream(deviceHandle);
        deviceHandle = nullptr;
    }
    if (renderResampler != nullptr) {
        speex_resampler_destroy(renderResampler);
        renderResampler = nullptr;
    }
    if (captureResampler != nullptr) {
        speex_resampler_destroy(captureResampler);
        captureResampler = nullptr;
    }
}

int CAudioStream::perform(EAudioStep step) {
    return device->injectedStatus(step);
}

int CAudioStream::enable(EAudioStep step, bool inputDirection, bool enabled) {
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    (inputDirection ? input : output) = enabled;
    return paNoError;
}

int CAudioStream::checkDevice(EAudioStep step) {
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    const int status = device->checkAvailable(input, output);
    if (status == paDeviceUnavailable && output && device->checkAvailable(false, true) != paNoError) {
        device->noteOutputLost();
    }
    return status;
}

int CAudioStream::setFormat(EAudioStep step, double sampleRate, unsigned channels) {
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    if (channels != 1) {
        return paInvalidChannelCount;
    }
    if (!(sampleRate >= 1000 && sampleRate <= 192000)) {
        return paInvalidSampleRate;
    }
    unitRate = sampleRate;
    return paNoError;
}

int CAudioStream::setRenderCallback(EAudioStep step, AudioRenderCallback callback, void* context) {
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    renderCallback = callback;
    renderContext = context;
    return paNoError;
}

int CAudioStream::setInputCallback(EAudioStep step, AudioRenderCallback callback, void* context) {
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    inputCallback = callback;
    inputContext = context;
    return paNoError;
}

int CAudioStream::initialize(EAudioStep step) {
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    if (deviceHandle != nullptr) {
        return paNoError;
    }
    if (unitRate <= 0 || (!input && !output)) {
        return paBadStreamPtr;
    }
    deviceRate = device->getSampleRate();
    deviceFrames = device->getFramesPerPeriod();
    const bool convert = std::lround(deviceRate) != std::lround(unitRate);
    const auto unitRateInt = static_cast<spx_uint32_t>(std::lround(unitRate));
    const auto deviceRateInt = static_cast<spx_uint32_t>(std::lround(deviceRate));
    int error = 0;
    if (output) {
        renderBlockSamples.reset(new std::int16_t[maximumBlockFrames]);
        if (convert) {
            renderResampler = speex_resampler_init(1, unitRateInt, deviceRateInt, resamplerQuality, &error);
            if (renderResampler == nullptr) {
                return paInsufficientMemory;
            }
            speex_resampler_skip_zeros(renderResampler);
            // Room for one period plus the conversion of a whole block.
            renderFifoCapacity = deviceFrames +
                                 static_cast<unsigned>(std::ceil(maximumBlockFrames * deviceRate / unitRate)) + 64;
            renderFifo.reset(new std::int16_t[renderFifoCapacity]);
        }
        renderFifoCount = 0;
        renderPosition = 0;
        shortRenderPending = false;
    }
    if (input) {
        if (convert) {
            captureResampler = speex_resampler_init(1, deviceRateInt, unitRateInt, resamplerQuality, &error);
            if (captureResampler == nullptr) {
                closeDevice();
                return paInsufficientMemory;
            }
            speex_resampler_skip_zeros(captureResampler);
            captureConvertedCapacity =
                static_cast<unsigned>(std::ceil(deviceFrames * unitRate / deviceRate)) + 64;
            captureConverted.reset(new std::int16_t[captureConvertedCapacity]);
        }
        ring.reset(new CSampleRing(ringCapacity));
        inputBlock.reset(new std::int16_t[maximumBlockFrames]);
        inputBlockFrames = 0;
        inputPosition = 0;
    }
    const int status = device->openStream(this, input, output, &deviceHandle);
    if (status != paNoError) {
        deviceHandle = nullptr;
        closeDevice();
        // The output is busy or gone: the session hears of it as an interruption.
        if (output && (status == paDeviceUnavailable || status == paUnanticipatedHostError)) {
            device->noteOutputLost();
        }
    }
    return status;
}

int CAudioStream::start(EAudioStep step) {
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    if (deviceHandle == nullptr) {
        return paBadStreamPtr;
    }
    if (running.load()) {
        return paNoError;
    }
    if (input) {
        ring->clear();
        inputQuit.store(false);
        inputThread = std::thread(&CAudioStream::inputThreadBody, this);
    }
    const int status = device->startStream(deviceHandle);
    if (status != paNoError) {
        stopInputThread();
        return status;
    }
    running.store(true);
    return paNoError;
}

int CAudioStream::isRunning(EAudioStep step, bool* isRunningNow) {
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    *isRunningNow = running.load();
    return paNoError;
}

int CAudioStream::stop(EAudioStep step) {
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    if (!running.load()) {
        return paNoError;
    }
    const int status = device->stopStream(deviceHandle);
    running.store(false);
    // No capture comes any more: what the input thread has not delivered yet is dropped.
    stopInputThread();
    return status;
}

int CAudioStream::setVolume(EAudioStep step, float value) {
    if (const int status = device->injectedStatus(step)) {
        return status;
    }
    volume.store(value);
    return paNoError;
}

void CAudioStream::stopInputThread() {
    if (inputThread.joinable()) {
        inputQuit.store(true);
        pushedSamples.fetch_add(1);
        pushedSamples.notify_all();
        inputThread.join();
    }
    pushedSamples.store(0);
    deliveredSamples.store(0);
}

void CAudioStream::deviceCapture(const std::int16_t* samples, unsigned frames) {
    if (!input || samples == nullptr) {
        return;
    }
    const std::int16_t* unitSamples = samples;
    unsigned unitFrames = frames;
    if (captureResampler != nullptr) {
        spx_uint32_t inLength = frames;
        spx_uint32_t outLength = captureConvertedCapacity;
        speex_resampler_process_int(captureResampler, 0, samples, &inLength, captureConverted.get(), &outLength);
        unitSamples = captureConverted.get();
        unitFrames = outLength;
    }
    if (unitFrames == 0) {
        return;
    }
    if (!ring->write(unitSamples, unitFrames)) {
        device->noteCaptureDrop();
        return;
    }
    pushedSamples.fetch_add(unitFrames);
    pushedSamples.notify_one();
}

void CAudioStream::inputThreadBody() {
    pthread_setname_np(pthread_self(), "AudioInput");
    while (true) {
        const std::uint64_t seen = pushedSamples.load();
        if (inputQuit.load()) {
            return;
        }
        const unsigned ready = ring->available();
        if (ready == 0) {
            pushedSamples.wait(seen);
            continue;
        }
        inputBlockFrames = ring->read(inputBlock.get(), std::min(ready, maximumBlockFrames));
        std::uint32_t flags = 0;
        const AudioTimeStamp timeStamp{inputPosition, monotonicNanoseconds()};
        if (inputCallback != nullptr) {
            inputCallback(inputContext, &flags, &timeStamp, 1, inputBlockFrames, nullptr);
        }
        inputPosition += inputBlockFrames;
        deliveredSamples.fetch_add(inputBlockFrames);
        deliveredSamples.notify_all();
    }
}

void CAudioStream::deviceSettle() {
    if (!input || !inputThread.joinable()) {
        return;
    }
    const std::uint64_t target = pushedSamples.load();
    std::uint64_t delivered = deliveredSamples.load();
    while (delivered < target && !inputQuit.load()) {
        deliveredSamples.wait(delivered);
        delivered = deliveredSamples.load();
    }
}

int CAudioStream::renderInput(std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp, std::uint32_t busNumber,
                              std::uint32_t frameCount, AudioBufferList* data) {
    if (const int status = device->injectedStatus(EAudioStep::RenderInput)) {
        return status;
    }
    if (data == nullptr || data->numberBuffers < 1 || data->buffers[0].data == nullptr) {
        return paBadBufferPtr;
    }
    AudioBuffer& buffer = data->buffers[0];
    const unsigned frames = std::min({static_cast<unsigned>(frameCount), inputBlockFrames,
                                      static_cast<unsigned>(buffer.dataByteSize / 2)});
    std::memcpy(buffer.data, inputBlock.get(), frames * 2u);
    buffer.dataByteSize = frames * 2u;
    return paNoError;
}

void CAudioStream::renderBlock(std::int16_t* samples, unsigned frames) {
    unsigned got = 0;
    if (renderCallback != nullptr) {
        AudioBufferList list{1, {{1, frames * 2u, samples}}};
        std::uint32_t flags = 0;
        const AudioTimeStamp timeStamp{renderPosition, monotonicNanoseconds()};
        const int status = renderCallback(renderContext, &flags, &timeStamp, 0, frames, &list);
        if (status == 0) {
            got = std::min(frames, list.buffers[0].dataByteSize / 2u);
        }
    }
    if (got < frames) {
        std::memset(samples + got, 0, (frames - got) * 2u);
    }
    // A short render followed by more audio was a gap in the middle of the stream.
    if (got > 0 && shortRenderPending) {
        device->noteUnderrun();
        shortRenderPending = false;
    }
    if (got < frames) {
        shortRenderPending = true;
    }
    renderPosition += frames;
}

void CAudioStream::deviceRender(std::int16_t* samples, unsigned frames) {
    if (!output || samples == nullptr) {
        return;
    }
    if (renderResampler == nullptr) {
        for (unsigned offset = 0; offset < frames;) {
            const unsigned chunk = std::min(frames - offset, maximumBlockFrames);
            renderBlock(samples + offset, chunk);
            offset += chunk;
        }
    } else {
        while (renderFifoCount < frames) {
            const double missing = static_cast<double>(frames - renderFifoCount) * unitRate / deviceRate;
            const unsigned chunk =
                std::min(maximumBlockFrames, static_cast<unsigned>(std::ceil(missing)) + 1u);
            renderBlock(renderBlockSamples.get(), chunk);
            spx_uint32_t inLength = chunk;
            spx_uint32_t outLength = renderFifoCapacity - renderFifoCount;
            speex_resampler_process_int(renderResampler, 0, renderBlockSamples.get(), &inLength,
                                        renderFifo.get() + renderFifoCount, &outLength);
            renderFifoCount += outLength;
        }
        std::memcpy(samples, renderFifo.get(), frames * 2u);
        renderFifoCount -= frames;
        std::memmove(renderFifo.get(), renderFifo.get() + frames, renderFifoCount * 2u);
    }
    const float gain = volume.load(std::memory_order_relaxed);
    if (gain != 1.0f) {
        for (unsigned i = 0; i < frames; ++i) {
            const float scaled = std::round(static_cast<float>(samples[i]) * gain);
            samples[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
        }
    }
}
