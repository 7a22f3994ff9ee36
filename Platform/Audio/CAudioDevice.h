#pragma once

#include "Platform/Audio/AudioTypes.h"

#include <cstdint>
#include <mutex>
#include <vector>

// What an audio device calls on the streams it runs, on its own threads, once per period:
// capture hands over the microphone's samples, render asks for the speaker's. Both are mono
// 16-bit samples at the device's rate.
class CAudioDeviceClient {
public:
    virtual ~CAudioDeviceClient();
    virtual void deviceCapture(const std::int16_t* samples, unsigned frames) = 0;
    virtual void deviceRender(std::int16_t* samples, unsigned frames) = 0;
    // Returns once every capture handed over so far has reached the stream's callback.
    virtual void deviceSettle() {}
};

// What a device tells the audio session about its hardware, on whichever thread notices it.
// Output lost: a running stream failed, the device went, or opening it reported it busy or
// missing. Output returned: it can be opened again. Input availability: the default input
// device came or went.
class CAudioDeviceObserver {
public:
    virtual ~CAudioDeviceObserver();
    virtual void audioDeviceOutputLost() = 0;
    virtual void audioDeviceOutputReturned() = 0;
    virtual void audioDeviceInputAvailabilityChanged(bool available) = 0;
};

// A sound device: PortAudio's default devices, or the virtual device of the tests. Statuses
// are PortAudio error codes (0 success, paDeviceUnavailable when there is no device).
class CAudioDevice {
public:
    virtual ~CAudioDevice();

    // A status the device was told to fail the step with; 0 otherwise.
    virtual int injectedStatus(EAudioStep step) { return 0; }
    // 0 when a device of that direction exists.
    virtual int checkAvailable(bool input, bool output) = 0;
    virtual double getSampleRate() = 0;
    virtual unsigned getFramesPerPeriod() = 0;
    // Opens a stream with the directions asked; the handle identifies it in later calls.
    virtual int openStream(CAudioDeviceClient* client, bool input, bool output, void** handle) = 0;
    virtual int startStream(void* handle) = 0;
    // Returns once no callback of the stream runs any more.
    virtual int stopStream(void* handle) = 0;
    virtual int closeStream(void* handle) = 0;

    // Counted by the streams: a running stream rendered less than asked before its end, or a
    // capture found no room.
    virtual void noteUnderrun() {}
    virtual void noteCaptureDrop() {}

    // Whether the output could be opened now (the session asks while an interruption lasts).
    virtual bool probeOutput() { return checkAvailable(false, true) == 0; }
    // Looks for input devices that came or went, when the device can do so without disturbing
    // an open stream; a change is told to the observers.
    virtual void rescanInput() {}

    // Observers are told of hardware changes until removed; removing waits for a notice that
    // is being delivered to them.
    void addObserver(CAudioDeviceObserver* observer);
    void removeObserver(CAudioDeviceObserver* observer);
    // A stream's open found the output busy or gone.
    void noteOutputLost() { notify(NoticeOutputLost, false); }

protected:
    enum Notice { NoticeOutputLost, NoticeOutputReturned, NoticeInputAvailability };
    void notify(Notice notice, bool available);

private:
    std::recursive_mutex observersMutex;
    std::vector<CAudioDeviceObserver*> observers;
};
