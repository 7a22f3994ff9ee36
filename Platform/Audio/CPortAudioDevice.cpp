#include "Platform/Audio/CPortAudioDevice.h"

#include <portaudio.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <initializer_list>

namespace {

struct SStream {
    PaStream* stream;
    CAudioDeviceClient* client;
    CAudioDevice* device;
    bool output;
    std::atomic<bool> stopping;
};

// PortAudio ends a stream by itself only when it failed (the device went or was taken).
void streamFinished(void* userData) {
    SStream* stream = static_cast<SStream*>(userData);
    if (stream->output && !stream->stopping.load()) {
        stream->device->noteOutputLost();
    }
}

int streamCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* userData) {
    SStream* stream = static_cast<SStream*>(userData);
    if (input != nullptr) {
        stream->client->deviceCapture(static_cast<const std::int16_t*>(input), static_cast<unsigned>(frames));
    }
    if (output != nullptr) {
        stream->client->deviceRender(static_cast<std::int16_t*>(output), static_cast<unsigned>(frames));
    }
    return paContinue;
}

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

// PortAudio looks at every ALSA and JACK device each time it starts (at every rescan of the
// devices), and those libraries write each device they do not find to standard error: hundreds
// of lines on a machine without a sound card. Their message handlers are set to drop them, found
// by name so that a PortAudio built without one of them still works. The failures themselves
// reach us as PortAudio's status codes.
bool quietAudioLibraries() {
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using JackHandler = void (*)(const char*);
    if (auto* setAlsa = reinterpret_cast<int (*)(AlsaHandler)>(::dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) {
        setAlsa(&ignoreAlsaMessage);
    }
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto* setJack = reinterpret_cast<void (*)(JackHandler)>(::dlsym(RTLD_DEFAULT, name))) {
            setJack(&ignoreJackMessage);
        }
    }
    return true;
}

PaError initializeQuietly() {
    static const bool quiet = quietAudioLibraries();
    (void)quiet;
    return Pa_Initialize();
}

} // namespace

CPortAudioDevice::CPortAudioDevice() : initializeStatus(initializeQuietly()), openStreams(0), inputReported(false) {
    inputReported = inputPresent();
}

CPortAudioDevice::~CPortAudioDevice() {
    if (initializeStatus == paNoError) {
        Pa_Terminate();
    }
}

bool CPortAudioDevice::inputPresent() {
    return initializeStatus == paNoError && Pa_GetDefaultInputDevice() != paNoDevice;
}

void CPortAudioDevice::reinitialize() {
    if (initializeStatus == paNoError) {
        Pa_Terminate();
    }
    initializeStatus = initializeQuietly();
}

bool CPortAudioDevice::probeOutput() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (openStreams != 0) {
        return checkAvailable(false, true) == paNoError;
    }
    reinitialize();
    if (checkAvailable(false, true) != paNoError) {
        return false;
    }
    PaStreamParameters parameters{};
    parameters.device = Pa_GetDefaultOutputDevice();
    parameters.channelCount = 1;
    parameters.sampleFormat = paInt16;
    parameters.suggestedLatency = Pa_GetDeviceInfo(parameters.device)->defaultLowOutputLatency;
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, nullptr, &parameters, getSampleRate(), getFramesPerPeriod(), paClipOff, nullptr,
                      nullptr) != paNoError) {
        return false;
    }
    Pa_CloseStream(stream);
    return true;
}

void CPortAudioDevice::rescanInput() {
    bool changed = false;
    bool present = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (openStreams != 0) {
            return;
        }
        reinitialize();
        present = inputPresent();
        changed = present != inputReported;
        inputReported = present;
    }
    if (changed) {
        notify(NoticeInputAvailability, present);
    }
}

int CPortAudioDevice::checkAvailable(bool input, bool output) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (initializeStatus != paNoError) {
        return initializeStatus;
    }
    if ((input && Pa_GetDefaultInputDevice() == paNoDevice) || (output && Pa_GetDefaultOutputDevice() == paNoDevice)) {
        return paDeviceUnavailable;
    }
    return paNoError;
}

double CPortAudioDevice::getSampleRate() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (initializeStatus == paNoError) {
        for (const PaDeviceIndex index : {Pa_GetDefaultOutputDevice(), Pa_GetDefaultInputDevice()}) {
            const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
            if (info != nullptr && info->defaultSampleRate > 0) {
                return info->defaultSampleRate;
            }
        }
    }
    return 48000;
}

unsigned CPortAudioDevice::getFramesPerPeriod() {
    return static_cast<unsigned>(std::lround(getSampleRate() / 100));
}

int CPortAudioDevice::openStream(CAudioDeviceClient* client, bool input, bool output, void** handle) {
    *handle = nullptr;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (const int status = checkAvailable(input, output)) {
        return status;
    }
    PaStreamParameters inputParameters{};
    PaStreamParameters outputParameters{};
    if (input) {
        inputParameters.device = Pa_GetDefaultInputDevice();
        inputParameters.channelCount = 1;
        inputParameters.sampleFormat = paInt16;
        inputParameters.suggestedLatency = Pa_GetDeviceInfo(inputParameters.device)->defaultLowInputLatency;
    }
    if (output) {
        outputParameters.device = Pa_GetDefaultOutputDevice();
        outputParameters.channelCount = 1;
        outputParameters.sampleFormat = paInt16;
        outputParameters.suggestedLatency = Pa_GetDeviceInfo(outputParameters.device)->defaultLowOutputLatency;
    }
    SStream* stream = new SStream{nullptr, client, this, output, {false}};
    const PaError status = Pa_OpenStream(&stream->stream, input ? &inputParameters : nullptr,
                                         output ? &outputParameters : nullptr, getSampleRate(), getFramesPerPeriod(),
                                         paClipOff, &streamCallback, stream);
    if (status != paNoError) {
        delete stream;
        return status;
    }
    Pa_SetStreamFinishedCallback(stream->stream, &streamFinished);
    ++openStreams;
    *handle = stream;
    return paNoError;
}

int CPortAudioDevice::startStream(void* handle) {
    SStream* stream = static_cast<SStream*>(handle);
    stream->stopping.store(false);
    return Pa_StartStream(stream->stream);
}

int CPortAudioDevice::stopStream(void* handle) {
    SStream* stream = static_cast<SStream*>(handle);
    stream->stopping.store(true);
    return Pa_StopStream(stream->stream);
}

int CPortAudioDevice::closeStream(void* handle) {
    SStream* stream = static_cast<SStream*>(handle);
    stream->stopping.store(true);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const int status = Pa_CloseStream(stream->stream);
    delete stream;
    --openStreams;
    return status;
}
