#pragma once

#include "Platform/Audio/CAudioDevice.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A sound device without a sound card, for tests and for runs of the app on machines without
// one (ZELK_AUDIO=virtual). The microphone plays a sample sequence (a WAV file or a generated
// signal); the speaker records what the running streams render, mixed, by sample position.
// Positions count device frames from the device's first period; period k covers positions
// k * period to (k + 1) * period - 1 on both sides.
//
// Each period runs one capture (on the device's capture thread) and one render (on its render
// thread). In real time the periods follow the clock, with periods buffered as a sound card
// has them (a callback further behind than the buffer counts as late); in step mode they run only when the test
// advances the device, which returns when they are done, captured input delivered included.
// In real time both threads rest while no stream is started: the periods meanwhile run
// nothing (the speaker gets silence, the microphone's samples pass by unheard), and the next
// started stream takes its first period where the clock stands.
class CVirtualAudioDevice : public CAudioDevice {
public:
    enum Mode { ModeRealTime, ModeStep };

    CVirtualAudioDevice(double sampleRate = 48000, unsigned framesPerPeriod = 480, Mode mode = ModeStep);
    ~CVirtualAudioDevice() override;
    CVirtualAudioDevice(const CVirtualAudioDevice&) = delete;
    CVirtualAudioDevice& operator=(const CVirtualAudioDevice&) = delete;

    // Writes the next samples of a signal, in order, at the device's rate; with null samples
    // it passes over that many without making them.
    using SignalSource = std::function<void(std::int16_t* samples, std::size_t count)>;
    // Makes a signal's source anew, at the signal's beginning.
    using SignalMaker = std::function<SignalSource()>;

    // Microphone samples from position 0 on (at the device's rate); silence after them, or
    // the sequence again when looping.
    void setMicrophone(std::vector<std::int16_t> samples, bool loop = false);
    // The same with the first `frames` samples of a made source, made as the capture reaches
    // them and never kept, so that a long signal costs nothing up front and nothing while no
    // stream listens: samples that pass unheard are passed over, and a loop makes the source
    // anew at its beginning.
    void setMicrophoneSignal(SignalMaker maker, std::size_t frames, bool loop = false);
    // Microphone samples made so far: a sequence's whole length, or what a made source wrote.
    std::size_t getMicrophoneSamplesMade();
    // Whether the speaker keeps what it plays (on at construction).
    void setSpeakerRecording(bool enabled);
    // Fails the step with the status from now on; status 0 lets it pass again.
    void failStep(EAudioStep step, int status);
    // Periods the device holds ahead (2 at construction): in real time a callback counts as
    // late when it starts more than that many periods after its time.
    void setBufferedPeriods(unsigned periods) { bufferedPeriods.store(periods); }
    // Whether the device exists: without it every stream fails with paDeviceUnavailable.
    void setAvailable(bool available);
    // The output goes (unplugged, or taken by another program): running output streams get no
    // more periods, new ones fail with paDeviceUnavailable, and the observers hear it is lost.
    void loseOutput();
    // The output can be opened again; the observers hear it has returned.
    void returnOutput();
    // The default input device comes or goes. Devices are rescanned only while no stream is
    // open, so the observers hear of it then (at once, or when the last stream closes).
    void setInputAvailable(bool available);
    void rescanInput() override;

    // Step mode: runs that many periods and returns once they are done.
    void advance(unsigned periods);

    // What the speaker played, from position 0.
    std::vector<std::int16_t> getSpeakerSamples();
    // Periods run; in real time, while the device rests, the periods the clock has passed.
    std::uint64_t getPeriodsRun() const;
    unsigned getUnderruns() const { return underruns.load(); }
    unsigned getLateCallbacks() const { return lateCallbacks.load(); }
    unsigned getCaptureDrops() const { return captureDrops.load(); }
    // Periods whose microphone samples went to at least one running input stream: while it
    // grows, the microphone is open.
    std::uint64_t getPeriodsCaptured() const { return periodsCaptured.load(); }

    // Signals at a rate, for the microphone. A WAV file (16-bit PCM; the first channel) is
    // converted to the rate; an unreadable file gives false.
    static std::vector<std::int16_t> silence(std::size_t frames);
    static std::vector<std::int16_t> tone(double sampleRate, double frequency, double amplitude, std::size_t frames);
    // Voiced syllables (a gliding pitch with harmonics under a smooth envelope) between short
    // pauses, the same for the same seed.
    static std::vector<std::int16_t> speechLike(double sampleRate, std::size_t frames, std::uint32_t seed = 1);
    // The same signal made piece by piece: the source writes speechLike's samples in order
    // (passing over samples costs no more than counting them).
    static SignalSource speechLikeSource(double sampleRate, std::uint32_t seed = 1);
    static bool readWav(const std::string& path, double sampleRate, std::vector<std::int16_t>& samples);

    int injectedStatus(EAudioStep step) override;
    int checkAvailable(bool input, bool output) override;
    double getSampleRate() override { return sampleRate; }
    unsigned getFramesPerPeriod() override { return framesPerPeriod; }
    int openStream(CAudioDeviceClient* client, bool input, bool output, void** handle) override;
    int startStream(void* handle) override;
    int stopStream(void* handle) override;
    int closeStream(void* handle) override;
    void noteUnderrun() override { underruns.fetch_add(1); }
    void noteCaptureDrop() override { captureDrops.fetch_add(1); }

private:
    struct SStream {
        CAudioDeviceClient* client;
        bool input;
        bool output;
        bool started;
    };

    void threadBody(bool capture);
    // Real time: waits while no stream is started; the period the clock has reached, or the
    // given one when the device did not rest.
    std::uint64_t periodOfTheClock() const;
    std::uint64_t restUntilAStreamStarts(std::uint64_t period, bool capture);
    void noteStartedStreams();
    // The made source's samples for signal positions [from, from + count), within one lap.
    void makeMicrophoneSignal(std::size_t from, std::int16_t* samples, std::size_t count);
    void runCapture(std::uint64_t period);
    void runRender(std::uint64_t period);
    void settleCaptures();

    const double sampleRate;
    const unsigned framesPerPeriod;
    const Mode mode;
    // Periods the device holds ahead, as a sound card's buffer does: a callback is late when
    // it starts more than this many periods after its time.
    std::atomic<unsigned> bufferedPeriods;
    std::array<std::atomic<int>, static_cast<std::size_t>(EAudioStep::Count)> failures;
    std::atomic<bool> available;
    std::atomic<bool> outputAvailable;
    std::atomic<bool> inputAvailable;
    // Input availability as the observers last heard it (streamsMutex).
    bool inputAvailabilityReported;

    // Held while a period runs the streams' callbacks, so that a stop waits for them.
    std::mutex streamsMutex;
    std::vector<SStream*> streams;

    std::mutex microphoneMutex;
    std::vector<std::int16_t> microphone;
    // A made signal of microphoneFrames samples: its maker, the source now at hand and the
    // signal position the source writes next.
    SignalMaker microphoneMaker;
    SignalSource microphoneSource;
    std::size_t microphoneSourcePosition;
    std::size_t microphoneSamplesMade;
    std::size_t microphoneFrames;
    bool microphoneLoops;
    std::vector<std::int16_t> captureBuffer;

    std::mutex speakerMutex;
    std::vector<std::int16_t> speaker;
    bool speakerRecording;
    std::vector<std::int16_t> mixBuffer;
    std::vector<std::int16_t> renderBuffer;

    // Step mode: periods asked for and done, per side.
    std::mutex stepMutex;
    std::condition_variable stepCondition;
    std::uint64_t captureTickets;
    std::uint64_t renderTickets;
    std::uint64_t capturesDone;
    std::uint64_t rendersDone;
    bool quit;
    // Real time: streams started now (stepMutex), which wake the resting threads.
    unsigned startedStreams;

    std::atomic<std::uint64_t> periodsRendered;
    // Real time: the render thread rests until a stream starts.
    std::atomic<bool> renderResting{false};
    std::atomic<std::uint64_t> periodsCaptured;
    std::atomic<unsigned> underruns;
    std::atomic<unsigned> lateCallbacks;
    std::atomic<unsigned> captureDrops;
    // Period 0 begins here, for both threads.
    const std::chrono::steady_clock::time_point threadsBegin = std::chrono::steady_clock::now();
    std::thread captureThread;
    std::thread renderThread;
};
