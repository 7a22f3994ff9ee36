#pragma once

#include "Platform/Audio/CAudioDevice.h"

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

private:
    int initializeStatus;
};
