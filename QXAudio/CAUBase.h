#pragma once

#include "Platform/Audio/AudioTypes.h"
#include "QXAudio/CAudioStreamBasicDescription.h"

#include <atomic>
#include <cstdint>

class CAudioStream;

// The common base of the audio player and recorder: it builds the engine stream of one unit
// on every start (a playback graph with a gain stage, or a capture unit) and disposes of it on
// every stop, receives the engine's render and input callbacks and hands them to the subclass,
// and keeps the status, the mute flag, the gain and a running level meter. Started, stopped and
// no-more-audio events go to one status callback. PCM is 16-bit at the unit's sample rate.
class CAUBase {
public:
    enum { ModeRecord = 0, ModePlayback = 1, ModeRecordAndPlayback = 2 };
    enum { StatusRunning = 0, StatusStopped = 1, StatusHalted = 2 };
    enum { EventStarted = 0, EventStopped = 1, EventNoMoreAudio = 2 };
    typedef void (*StatusCallback)(int event, CAUBase* unit, void* context);

    CAUBase(float sampleRate, int channels, int mode);
    // Does not stop the unit (its owner does), but never leaves an engine stream behind.
    virtual ~CAUBase();
    CAUBase(const CAUBase&) = delete;
    CAUBase& operator=(const CAUBase&) = delete;

    void setStatusCallback(StatusCallback callback, void* context);

    // Reports event 0, then builds and starts the stream. A failing step throws
    // COSStatusException with the step's text and the engine's status; the status stays.
    virtual void start();
    virtual void stop();
    // Tears down without any event.
    virtual void halt();
    virtual int renderOutput(std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp, std::uint32_t busNumber,
                             std::uint32_t frameCount, AudioBufferList* data);
    virtual int captureInput(std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp, std::uint32_t busNumber,
                             std::uint32_t frameCount, AudioBufferList* data);
    virtual void stopped();

    bool isRunning() const { return status.load() == StatusRunning; }
    int getStatus() const { return status.load(); }
    void setMuted(bool value) { muted.store(value); }
    bool isMuted() const { return muted.load(); }
    void setGain(float value);
    float getGain() const { return gain.load(); }
    void setMeteringEnabled(bool value) { meteringEnabled.store(value); }
    // The mean absolute sample since the last reading, over 1000, at most 1; 0 when nothing
    // was counted (the counters are then left alone).
    float getAudioLevel();

    const CAudioStreamBasicDescription& getFormat() const { return format; }
    int getMode() const { return mode; }

protected:
    void teardown();
    void applyGain();
    void updateLevelMeter(const AudioBufferList* data);
    void reportEvent(int event);
    // The capture stream, for the recorder's render of its input.
    CAudioStream* getIOUnit() const { return ioUnit; }

private:
    static int renderCallback(void* context, std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp,
                              std::uint32_t busNumber, std::uint32_t frameCount, AudioBufferList* data);
    static int inputCallback(void* context, std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp,
                             std::uint32_t busNumber, std::uint32_t frameCount, AudioBufferList* data);
    void buildPlayback();
    void buildCapture();
    void disposeStreams();

    CAudioStream* graph;
    CAudioStream* mixerUnit;
    CAudioStream* ioUnit;
    CAudioStreamBasicDescription format;
    int mode;
    StatusCallback statusCallback;
    void* statusContext;
    std::atomic<bool> noAudioReported;
    std::atomic<bool> meteringEnabled;
    // The level count in the top 24 bits, the level sum in the low 40, so that a reading takes
    // and resets both in one exchange.
    std::atomic<std::uint64_t> levelCounters;
    std::atomic<int> status;
    std::atomic<bool> muted;
    std::atomic<float> gain;
};
