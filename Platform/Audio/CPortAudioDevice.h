#pragma once

#include "Platform/Audio/CAudioDevice.h"

#include <mutex>

// The system's default sound devices through PortAudio. Without a sound card PortAudio
// initialises with no device, and every stream fails with paDeviceUnavailable: there is no
// silent fallback.
class CPortAudioDevice : public CAudioDevice {
public:
    // Initialises PortAudio; a failure is kept and returned by every later call.
    CPortAudioDevice();
    ~CPortAudioDevice() override;

    int checkAvailable(bool input, bool output) override;
    // The default output device's rate (else the input's), 48 000 Hz when neither says.
    double getSampleRate() override;
    // Ten milliseconds at the device's rate.
    unsigned getFramesPerPeriod() override;
    int openStream(CAudioDeviceClient* client, bool input, bool output, void** handle) override;
    int startStream(void* handle) override;
    int stopStream(void* handle) override;
    int closeStream(void* handle) override;

    // Opens and closes the default output once, while no stream of ours is open.
    bool probeOutput() override;
    // PortAudio reads the device list when it initialises: while no stream is open it is
    // initialised again, and a default input that came or went is told to the observers.
    void rescanInput() override;

private:
    bool inputPresent();
    void reinitialize();

    // Guards PortAudio's initialisation against a rescan while a stream is opened or closed.
    std::recursive_mutex mutex;
    int initializeStatus;
    unsigned openStreams;
    bool inputReported;
};
