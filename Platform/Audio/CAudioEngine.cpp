#include "Platform/Audio/CAudioEngine.h"

#include "Platform/Audio/CPortAudioDevice.h"
#include "Platform/Audio/CVirtualAudioDevice.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<CAudioDevice*> installedDevice{nullptr};

} // namespace

CAudioDevice* CAudioEngine::makeDeviceFromEnvironment() {
    const char* selection = std::getenv("ZELK_AUDIO");
    if (selection == nullptr || std::strcmp(selection, "virtual") != 0) {
        return new CPortAudioDevice();
    }
    constexpr double rate = 48000;
    CVirtualAudioDevice* device = new CVirtualAudioDevice(rate, 480, CVirtualAudioDevice::ModeRealTime);
    device->setSpeakerRecording(false);
    const char* microphone = std::getenv("ZELK_AUDIO_MICROPHONE");
    const std::string choice = microphone == nullptr ? "speech" : microphone;
    const std::size_t minute = static_cast<std::size_t>(rate * 60);
    std::vector<std::int16_t> samples;
    if (choice == "silence") {
        samples = CVirtualAudioDevice::silence(minute);
    } else if (choice == "tone") {
        samples = CVirtualAudioDevice::tone(rate, 440, 8000, minute);
    } else if (choice == "speech") {
        // Made as the capture reaches it: a whole minute made here held the app's start up for
        // seconds.
        device->setMicrophoneSignal([] { return CVirtualAudioDevice::speechLikeSource(rate); }, minute, true);
        return device;
    } else if (!CVirtualAudioDevice::readWav(choice, rate, samples)) {
        // A file that was asked for and cannot be played is no microphone at all: talking
        // fails as it does without an input device, and the reason is told here, rather than
        // some other signal going out as if it were the file.
        std::fprintf(stderr,
                     "ZELK_AUDIO_MICROPHONE: cannot read \"%s\" as a 16-bit PCM WAV file; the virtual device "
                     "has no microphone\n",
                     choice.c_str());
        device->setInputAvailable(false);
        return device;
    }
    device->setMicrophone(std::move(samples), true);
    return device;
}

CAudioDevice* CAudioEngine::getDevice() {
    if (CAudioDevice* device = installedDevice.load()) {
        return device;
    }
    static CAudioDevice* const defaultDevice = makeDeviceFromEnvironment();
    return defaultDevice;
}

void CAudioEngine::setDevice(CAudioDevice* device) {
    installedDevice.store(device);
}
