#include "Platform/Audio/CVirtualAudioDevice.h"

#include <portaudio.h>
#include <pthread.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <numbers>

CVirtualAudioDevice::CVirtualAudioDevice(double sampleRate, unsigned framesPerPeriod, Mode mode)
    : sampleRate(sampleRate), framesPerPeriod(std::clamp(framesPerPeriod, 1u, 16384u)), mode(mode),
      bufferedPeriods(2), available(true), outputAvailable(true), inputAvailable(true),
      inputAvailabilityReported(true), microphoneSourcePosition(0), microphoneSamplesMade(0), microphoneFrames(0),
      microphoneLoops(false),
      captureBuffer(this->framesPerPeriod), speakerRecording(true), mixBuffer(this->framesPerPeriod),
      renderBuffer(this->framesPerPeriod), captureTickets(0), renderTickets(0), capturesDone(0), rendersDone(0),
      quit(false), startedStreams(0), periodsRendered(0), periodsCaptured(0), underruns(0), lateCallbacks(0), captureDrops(0) {
    for (auto& failure : failures) {
        failure.store(0);
    }
    captureThread = std::thread(&CVirtualAudioDevice::threadBody, this, true);
    renderThread = std::thread(&CVirtualAudioDevice::threadBody, this, false);
}

CVirtualAudioDevice::~CVirtualAudioDevice() {
    {
        std::lock_guard<std::mutex> lock(stepMutex);
        quit = true;
    }
    stepCondition.notify_all();
    captureThread.join();
    renderThread.join();
    for (SStream* stream : streams) {
        delete stream;
    }
}

void CVirtualAudioDevice::setMicrophone(std::vector<std::int16_t> samples, bool loop) {
    std::lock_guard<std::mutex> lock(microphoneMutex);
    microphone = std::move(samples);
    microphoneFrames = microphone.size();
    microphoneMaker = nullptr;
    microphoneSource = nullptr;
    microphoneLoops = loop;
}

void CVirtualAudioDevice::setMicrophoneSignal(SignalMaker maker, std::size_t frames, bool loop) {
    std::lock_guard<std::mutex> lock(microphoneMutex);
    microphone.clear();
    microphone.shrink_to_fit();
    microphoneFrames = frames;
    microphoneMaker = std::move(maker);
    microphoneSource = nullptr;
    microphoneSourcePosition = 0;
    microphoneSamplesMade = 0;
    microphoneLoops = loop;
}

std::size_t CVirtualAudioDevice::getMicrophoneSamplesMade() {
    std::lock_guard<std::mutex> lock(microphoneMutex);
    return microphoneMaker ? microphoneSamplesMade : microphone.size();
}

void CVirtualAudioDevice::setSpeakerRecording(bool enabled) {
    std::lock_guard<std::mutex> lock(speakerMutex);
    speakerRecording = enabled;
}

void CVirtualAudioDevice::failStep(EAudioStep step, int status) {
    failures.at(static_cast<std::size_t>(step)).store(status);
}

void CVirtualAudioDevice::setAvailable(bool value) {
    available.store(value);
}

int CVirtualAudioDevice::injectedStatus(EAudioStep step) {
    return step < EAudioStep::Count ? failures[static_cast<std::size_t>(step)].load() : 0;
}

void CVirtualAudioDevice::loseOutput() {
    outputAvailable.store(false);
    notify(NoticeOutputLost, false);
}

void CVirtualAudioDevice::returnOutput() {
    outputAvailable.store(true);
    notify(NoticeOutputReturned, true);
}

void CVirtualAudioDevice::setInputAvailable(bool value) {
    inputAvailable.store(value);
    rescanInput();
}

void CVirtualAudioDevice::rescanInput() {
    bool changed = false;
    bool value = false;
    {
        std::lock_guard<std::mutex> lock(streamsMutex);
        value = inputAvailable.load();
        if (streams.empty() && value != inputAvailabilityReported) {
            inputAvailabilityReported = value;
            changed = true;
        }
    }
    if (changed) {
        notify(NoticeInputAvailability, value);
    }
}

int CVirtualAudioDevice::checkAvailable(bool input, bool output) {
    const bool usable = available.load() && (!input || inputAvailable.load()) && (!output || outputAvailable.load());
    return usable ? paNoError : paDeviceUnavailable;
}

int CVirtualAudioDevice::openStream(CAudioDeviceClient* client, bool input, bool output, void** handle) {
    *handle = nullptr;
    if (checkAvailable(input, output) != paNoError) {
        return paDeviceUnavailable;
    }
    SStream* stream = new SStream{client, input, output, false};
    std::lock_guard<std::mutex> lock(streamsMutex);
    streams.push_back(stream);
    *handle = stream;
    return paNoError;
}

int CVirtualAudioDevice::startStream(void* handle) {
    std::lock_guard<std::mutex> lock(streamsMutex);
    static_cast<SStream*>(handle)->started = true;
    noteStartedStreams();
    return paNoError;
}

int CVirtualAudioDevice::stopStream(void* handle) {
    std::lock_guard<std::mutex> lock(streamsMutex);
    static_cast<SStream*>(handle)->started = false;
    noteStartedStreams();
    return paNoError;
}

int CVirtualAudioDevice::closeStream(void* handle) {
    {
        std::lock_guard<std::mutex> lock(streamsMutex);
        SStream* stream = static_cast<SStream*>(handle);
        streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
        delete stream;
        noteStartedStreams();
    }
    // A change of the input waits for a moment without open streams.
    rescanInput();
    return paNoError;
}

void CVirtualAudioDevice::advance(unsigned periods) {
    for (unsigned i = 0; i < periods; ++i) {
        std::unique_lock<std::mutex> lock(stepMutex);
        ++captureTickets;
        stepCondition.notify_all();
        stepCondition.wait(lock, [this] { return capturesDone == captureTickets; });
        lock.unlock();
        settleCaptures();
        lock.lock();
        ++renderTickets;
        stepCondition.notify_all();
        stepCondition.wait(lock, [this] { return rendersDone == renderTickets; });
    }
}

void CVirtualAudioDevice::settleCaptures() {
    std::lock_guard<std::mutex> lock(streamsMutex);
    for (SStream* stream : streams) {
        if (stream->started && stream->input) {
            stream->client->deviceSettle();
        }
    }
}

// With streamsMutex held.
void CVirtualAudioDevice::noteStartedStreams() {
    const auto started = static_cast<unsigned>(
        std::count_if(streams.begin(), streams.end(), [](const SStream* stream) { return stream->started; }));
    {
        std::lock_guard<std::mutex> lock(stepMutex);
        startedStreams = started;
    }
    stepCondition.notify_all();
}

std::uint64_t CVirtualAudioDevice::periodOfTheClock() const {
    const std::chrono::duration<double> sinceBegin = std::chrono::steady_clock::now() - threadsBegin;
    return static_cast<std::uint64_t>(sinceBegin.count() * sampleRate / framesPerPeriod);
}

std::uint64_t CVirtualAudioDevice::getPeriodsRun() const {
    const std::uint64_t rendered = periodsRendered.load();
    return renderResting.load() ? std::max(rendered, periodOfTheClock()) : rendered;
}

std::uint64_t CVirtualAudioDevice::restUntilAStreamStarts(std::uint64_t period, bool capture) {
    std::unique_lock<std::mutex> lock(stepMutex);
    if (quit || startedStreams > 0) {
        return period;
    }
    if (!capture) {
        renderResting.store(true);
    }
    stepCondition.wait(lock, [this] { return quit || startedStreams > 0; });
    lock.unlock();
    // The periods that passed meanwhile ran no stream: the next one is where the clock stands.
    const std::uint64_t reached = std::max(period, periodOfTheClock());
    if (!capture) {
        periodsRendered.store(std::max(periodsRendered.load(), reached));
        renderResting.store(false);
    }
    return reached;
}

void CVirtualAudioDevice::threadBody(bool capture) {
    pthread_setname_np(pthread_self(), capture ? "VirtualCapture" : "VirtualRender");
    using Clock = std::chrono::steady_clock;
    const auto periodLength = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(framesPerPeriod / sampleRate));
    const Clock::time_point begin = threadsBegin;
    for (std::uint64_t period = 0;; ++period) {
        if (mode == ModeStep) {
            std::unique_lock<std::mutex> lock(stepMutex);
            stepCondition.wait(lock, [&] { return quit || (capture ? captureTickets : renderTickets) > period; });
            if (quit) {
                return;
            }
        } else {
            period = restUntilAStreamStarts(period, capture);
            {
                std::lock_guard<std::mutex> lock(stepMutex);
                if (quit) {
                    return;
                }
            }
            const Clock::time_point deadline = begin + periodLength * static_cast<long>(period);
            std::this_thread::sleep_until(deadline);
            // A period that starts after the device's buffer would have run dry was late; the
            // ones missed meanwhile run back to back, so nothing is lost.
            if (Clock::now() - deadline > periodLength * static_cast<long>(bufferedPeriods.load())) {
                lateCallbacks.fetch_add(1);
            }
        }
        if (capture) {
            runCapture(period);
        } else {
            runRender(period);
        }
        if (mode == ModeStep) {
            std::lock_guard<std::mutex> lock(stepMutex);
            (capture ? capturesDone : rendersDone) = period + 1;
            stepCondition.notify_all();
        }
    }
}

void CVirtualAudioDevice::runCapture(std::uint64_t period) {
    {
        std::lock_guard<std::mutex> lock(microphoneMutex);
        const std::uint64_t first = period * framesPerPeriod;
        if (microphoneMaker) {
            // Positions map onto the signal (lap by lap when it loops); past its end, silence.
            std::size_t done = 0;
            while (done < framesPerPeriod) {
                const std::uint64_t position = first + done;
                std::size_t count = framesPerPeriod - done;
                if (microphoneFrames == 0 || (!microphoneLoops && position >= microphoneFrames)) {
                    std::fill(captureBuffer.begin() + static_cast<std::ptrdiff_t>(done), captureBuffer.end(), 0);
                    break;
                }
                const std::size_t index = static_cast<std::size_t>(position % microphoneFrames);
                count = std::min(count, microphoneFrames - index);
                makeMicrophoneSignal(index, captureBuffer.data() + done, count);
                done += count;
            }
        } else {
            for (unsigned i = 0; i < framesPerPeriod; ++i) {
                const std::uint64_t position = first + i;
                std::int16_t sample = 0;
                if (!microphone.empty()) {
                    if (position < microphone.size()) {
                        sample = microphone[position];
                    } else if (microphoneLoops) {
                        sample = microphone[position % microphone.size()];
                    }
                }
                captureBuffer[i] = sample;
            }
        }
    }
    std::lock_guard<std::mutex> lock(streamsMutex);
    bool captured = false;
    for (SStream* stream : streams) {
        if (stream->started && stream->input) {
            stream->client->deviceCapture(captureBuffer.data(), framesPerPeriod);
            captured = true;
        }
    }
    if (captured) {
        periodsCaptured.fetch_add(1);
    }
}

// With microphoneMutex held.
void CVirtualAudioDevice::makeMicrophoneSignal(std::size_t from, std::int16_t* samples, std::size_t count) {
    if (!microphoneSource || from < microphoneSourcePosition) {
        microphoneSource = microphoneMaker();
        microphoneSourcePosition = 0;
    }
    if (from > microphoneSourcePosition) {
        microphoneSource(nullptr, from - microphoneSourcePosition);
    }
    microphoneSource(samples, count);
    microphoneSourcePosition = from + count;
    microphoneSamplesMade += count;
}

void CVirtualAudioDevice::runRender(std::uint64_t period) {
    std::fill(mixBuffer.begin(), mixBuffer.end(), 0);
    {
        std::lock_guard<std::mutex> lock(streamsMutex);
        const bool outputUp = outputAvailable.load();
        for (SStream* stream : streams) {
            if (stream->started && stream->output && outputUp) {
                stream->client->deviceRender(renderBuffer.data(), framesPerPeriod);
                for (unsigned i = 0; i < framesPerPeriod; ++i) {
                    mixBuffer[i] = static_cast<std::int16_t>(std::clamp(mixBuffer[i] + renderBuffer[i], -32768, 32767));
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(speakerMutex);
        if (speakerRecording) {
            const std::size_t first = static_cast<std::size_t>(period) * framesPerPeriod;
            speaker.resize(first);
            speaker.insert(speaker.end(), mixBuffer.begin(), mixBuffer.end());
        }
    }
    periodsRendered.store(period + 1);
}

std::vector<std::int16_t> CVirtualAudioDevice::getSpeakerSamples() {
    std::lock_guard<std::mutex> lock(speakerMutex);
    return speaker;
}

std::vector<std::int16_t> CVirtualAudioDevice::silence(std::size_t frames) {
    return std::vector<std::int16_t>(frames, 0);
}

std::vector<std::int16_t> CVirtualAudioDevice::tone(double rate, double frequency, double amplitude,
                                                    std::size_t frames) {
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<std::int16_t>(
            std::lround(std::clamp(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate), -32768.0, 32767.0)));
    }
    return samples;
}

std::vector<std::int16_t> CVirtualAudioDevice::speechLike(double rate, std::size_t frames, std::uint32_t seed) {
    std::vector<std::int16_t> samples(frames, 0);
    speechLikeSource(rate, seed)(samples.data(), frames);
    return samples;
}

CVirtualAudioDevice::SignalSource CVirtualAudioDevice::speechLikeSource(double rate, std::uint32_t seed) {
    // Syllables of 120 to 320 ms, each followed by a pause of 40 to 160 ms.
    struct SSpeech {
        double rate;
        std::uint32_t state;
        double phase = 0;
        std::size_t syllable = 0;
        std::size_t pause = 0;
        std::size_t index = 0;
        bool speaking = false;
        double pitchStart = 0;
        double pitchEnd = 0;
        double loudness = 0;

        double next() {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) / static_cast<double>(1u << 24);
        }

        void write(std::int16_t* samples, std::size_t count) {
            const bool passing = samples == nullptr;
            for (std::size_t n = 0; n < count; ++n) {
                if (speaking && index == syllable) {
                    speaking = false;
                    index = 0;
                }
                if (!speaking && index >= pause) {
                    syllable = static_cast<std::size_t>(rate * (0.12 + 0.2 * next()));
                    pause = static_cast<std::size_t>(rate * (0.04 + 0.12 * next()));
                    pitchStart = 110 + 90 * next();
                    pitchEnd = 110 + 90 * next();
                    loudness = 4000 + 5000 * next();
                    speaking = syllable > 0;
                    index = 0;
                }
                if (!speaking) {
                    if (!passing) {
                        samples[n] = 0;
                    }
                    ++index;
                    continue;
                }
                const double t = static_cast<double>(index) / syllable;
                const double pitch = pitchStart + (pitchEnd - pitchStart) * t;
                phase += 2 * std::numbers::pi * pitch / rate;
                if (passing) {
                    ++index;
                    continue;
                }
                double value = 0;
                for (int harmonic = 1; harmonic <= 8; ++harmonic) {
                    value += std::sin(harmonic * phase) / harmonic;
                }
                const double envelope = std::sin(std::numbers::pi * t);
                samples[n] = static_cast<std::int16_t>(std::lround(loudness * envelope * value / 2));
                ++index;
            }
        }
    };
    auto speech = std::make_shared<SSpeech>();
    speech->rate = rate;
    speech->state = seed * 2654435761u + 1;
    // The first call starts a syllable at once: a pause of length 0 has just ended.
    return [speech](std::int16_t* samples, std::size_t count) { speech->write(samples, count); };
}

namespace {

std::uint32_t littleEndian(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

} // namespace

bool CVirtualAudioDevice::readWav(const std::string& path, double rate, std::vector<std::int16_t>& samples) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        // A directory opens, then fails its first read with an exception.
        return false;
    }
    if (!file.good() && !file.eof()) {
        return false;
    }
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    unsigned channels = 0;
    unsigned fileRate = 0;
    bool formatSeen = false;
    std::size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const std::uint32_t size = littleEndian(&bytes[offset + 4], 4);
        const std::size_t body = offset + 8;
        if (size > bytes.size() - body) {
            return false;
        }
        if (std::memcmp(&bytes[offset], "fmt ", 4) == 0 && size >= 16) {
            const unsigned format = littleEndian(&bytes[body], 2);
            channels = littleEndian(&bytes[body + 2], 2);
            fileRate = littleEndian(&bytes[body + 4], 4);
            const unsigned bits = littleEndian(&bytes[body + 14], 2);
            if (format != 1 || bits != 16 || channels == 0 || fileRate == 0) {
                return false;
            }
            formatSeen = true;
        } else if (std::memcmp(&bytes[offset], "data", 4) == 0 && formatSeen) {
            const std::size_t frames = size / (2u * channels);
            std::vector<std::int16_t> read(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                read[i] = static_cast<std::int16_t>(littleEndian(&bytes[body + i * 2u * channels], 2));
            }
            const auto targetRate = static_cast<spx_uint32_t>(std::lround(rate));
            if (targetRate == fileRate || read.empty()) {
                samples = std::move(read);
                return true;
            }
            int error = 0;
            SpeexResamplerState* resampler = speex_resampler_init(1, fileRate, targetRate, 5, &error);
            if (resampler == nullptr) {
                return false;
            }
            // Zeros behind the file push its last samples through the filter.
            read.resize(frames + static_cast<std::size_t>(speex_resampler_get_input_latency(resampler)), 0);
            samples.assign(static_cast<std::size_t>(std::ceil(frames * rate / fileRate)) + 64, 0);
            spx_uint32_t inLength = static_cast<spx_uint32_t>(read.size());
            spx_uint32_t outLength = static_cast<spx_uint32_t>(samples.size());
            speex_resampler_skip_zeros(resampler);
            speex_resampler_process_int(resampler, 0, read.data(), &inLength, samples.data(), &outLength);
            speex_resampler_destroy(resampler);
            samples.resize(std::min<std::size_t>(outLength, static_cast<std::size_t>(std::lround(frames * rate / fileRate))));
            return true;
        }
        offset = body + size + (size & 1u);
    }
    return false;
}
