#include "Platform/Audio/CPortAudioDevice.h"

#include <portaudio.h>

#include <cmath>
#include <initializer_list>

namespace {

struct SStream {
    PaStream* stream;
    CAudioDeviceClient* client;
};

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

} // namespace

CPortAudioDevice::CPortAudioDevice() : initializeStatus(Pa_Initialize()) {}

CPortAudioDevice::~CPortAudioDevice() {
    if (initializeStatus == paNoError) {
        Pa_Terminate();
    }
}

int CPortAudioDevice::checkAvailable(bool input, bool output) {
    if (initializeStatus != paNoError) {
        return initializeStatus;
    }
    if ((input && Pa_GetDefaultInputDevice() == paNoDevice) || (output && Pa_GetDefaultOutputDevice() == paNoDevice)) {
        return paDeviceUnavailable;
    }
    return paNoError;
}

double CPortAudioDevice::getSampleRate() {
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
    SStream* stream = new SStream{nullptr, client};
    const PaError status = Pa_OpenStream(&stream->stream, input ? &inputParameters : nullptr,
                                         output ? &outputParameters : nullptr, getSampleRate(), getFramesPerPeriod(),
                                         paClipOff, &streamCallback, stream);
    if (status != paNoError) {
        delete stream;
        return status;
    }
    *handle = stream;
    return paNoError;
}

int CPortAudioDevice::startStream(void* handle) {
    return Pa_StartStream(static_cast<SStream*>(handle)->stream);
}

int CPortAudioDevice::stopStream(void* handle) {
    return Pa_StopStream(static_cast<SStream*>(handle)->stream);
}

int CPortAudioDevice::closeStream(void* handle) {
    SStream* stream = static_cast<SStream*>(handle);
    const int status = Pa_CloseStream(stream->stream);
    delete stream;
    return status;
}
