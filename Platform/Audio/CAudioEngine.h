#pragma once

class CAudioDevice;

// The process's sound device, for the audio units. By default PortAudio's default devices;
// with the environment variable ZELK_AUDIO=virtual a virtual device in real time at 48 000 Hz
// whose microphone is ZELK_AUDIO_MICROPHONE: a WAV file's path, "silence", "tone" or "speech"
// (the default), looping. A file that cannot be read is refused on standard error, and the
// device then has no input. Tests install a device of their own.
class CAudioEngine {
public:
    // Made on first use and kept for the life of the process (an installed device instead).
    static CAudioDevice* getDevice();
    // The device used from now on by new streams (null goes back to the default); not owned.
    static void setDevice(CAudioDevice* device);
    // A new device as the environment chooses it, owned by the caller: what getDevice makes on
    // its first use.
    static CAudioDevice* makeDeviceFromEnvironment();
};
