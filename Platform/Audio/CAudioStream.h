#pragma once

#include "Platform/Audio/AudioTypes.h"
#include "Platform/Audio/CAudioDevice.h"
#include "Platform/Audio/CSampleRing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

struct SpeexResamplerState_;

// One stream of the audio engine: playback (a render callback asked for each period's frames),
// capture (an input callback told that frames were captured, which then renders them into its
// own buffer), or both. The unit's rate may differ from the device's; speexdsp converts
// (quality 5). Every step returns a status (0 success, else a PortAudio error code) and can be
// failed on request by a virtual device.
//
// Threads: render runs on the device's thread (PortAudio's callback): it allocates nothing and
// takes no lock of its own. Captured samples go through a lock-free ring to the stream's input
// thread, which calls the input callback with blocks of at most 1024 frames.
class CAudioStream : private CAudioDeviceClient {
public:
    static constexpr unsigned maximumBlockFrames = 1024;

    // The stream's first step (CreateGraph or InstantiateUnit); *stream is null on failure.
    static int create(CAudioDevice* device, EAudioStep step, CAudioStream** stream);
    // Stops the device stream when it runs and closes it.
    ~CAudioStream() override;
    CAudioStream(const CAudioStream&) = delete;
    CAudioStream& operator=(const CAudioStream&) = delete;

    // A step without an effect of its own in this engine (bus count, maximum slice, ...).
    int perform(EAudioStep step);
    // Turns a direction on or off.
    int enable(EAudioStep step, bool input, bool enabled);
    // Whether the device offers the directions turned on so far.
    int checkDevice(EAudioStep step);
    // The unit's side: its sample rate and channel count (mono only).
    int setFormat(EAudioStep step, double sampleRate, unsigned channels);
    int setRenderCallback(EAudioStep step, AudioRenderCallback callback, void* context);
    int setInputCallback(EAudioStep step, AudioRenderCallback callback, void* context);
    // Opens the device stream and prepares the converters.
    int initialize(EAudioStep step);
    int start(EAudioStep step);
    int isRunning(EAudioStep step, bool* running);
    int stop(EAudioStep step);
    // The playback gain, applied to every rendered sample.
    int setVolume(EAudioStep step, float volume);

    // From the input callback: copies the block being delivered (at most frames of it) into
    // the list's first buffer and sets its byte size.
    int renderInput(std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp, std::uint32_t busNumber,
                    std::uint32_t frameCount, AudioBufferList* data);
    // From the input callback: a block the stream's owner had no room for, counted with the
    // device's own capture drops.
    void noteCaptureDrop() { device->noteCaptureDrop(); }

private:
    explicit CAudioStream(CAudioDevice* device);

    void deviceCapture(const std::int16_t* samples, unsigned frames) override;
    void deviceRender(std::int16_t* samples, unsigned frames) override;
    void deviceSettle() override;

    // Renders one block of unit frames (at most maximumBlockFrames) through the callback,
    // padding what it did not render with silence.
    void renderBlock(std::int16_t* samples, unsigned frames);
    void inputThreadBody();
    void stopInputThread();
    void closeDevice();

    CAudioDevice* device;
    void* deviceHandle;
    bool input;
    bool output;
    double unitRate;
    double deviceRate;
    unsigned deviceFrames;
    AudioRenderCallback renderCallback;
    void* renderContext;
    AudioRenderCallback inputCallback;
    void* inputContext;
    std::atomic<float> volume;
    std::atomic<bool> running;

    // Render side.
    SpeexResamplerState_* renderResampler;
    std::unique_ptr<std::int16_t[]> renderBlockSamples;
    std::unique_ptr<std::int16_t[]> renderFifo;
    unsigned renderFifoCapacity;
    unsigned renderFifoCount;
    double renderPosition;
    bool shortRenderPending;

    // Capture side.
    SpeexResamplerState_* captureResampler;
    std::unique_ptr<std::int16_t[]> captureConverted;
    unsigned captureConvertedCapacity;
    std::unique_ptr<CSampleRing> ring;
    std::unique_ptr<std::int16_t[]> inputBlock;
    unsigned inputBlockFrames;
    double inputPosition;
    std::thread inputThread;
    std::atomic<bool> inputQuit;
    // Changed by every capture and by the stop; the input thread sleeps on it while inputWaiting.
    std::atomic<std::uint32_t> captureSignal;
    std::atomic<bool> inputWaiting;
    std::atomic<std::uint64_t> pushedSamples;
    std::atomic<std::uint64_t> deliveredSamples;
};
