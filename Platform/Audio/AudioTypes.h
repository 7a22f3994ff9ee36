#pragma once

#include <cstdint>

// The shapes the audio engine hands to its callbacks: one period of frames with a time stamp
// and a list of buffers, each with its byte size. A callback may shorten a buffer's byte size
// to say it rendered less than asked.

struct AudioTimeStamp {
    // Position of the period's first frame, in frames of the stream since it started.
    double sampleTime;
    // Monotonic clock in nanoseconds when the period was handed over.
    std::uint64_t hostTime;
};

struct AudioBuffer {
    std::uint32_t numberChannels;
    std::uint32_t dataByteSize;
    void* data;
};

// One buffer is all the engine ever uses (mono); the array is declared with one element.
struct AudioBufferList {
    std::uint32_t numberBuffers;
    AudioBuffer buffers[1];
};

// Render and input callbacks: (context, action flags, time stamp, bus number, frame count,
// buffer list) -> status, 0 for success. The input callback gets a null list: it asks the
// stream to render the captured input into a list of its own.
typedef int (*AudioRenderCallback)(void* context, std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp,
                                   std::uint32_t busNumber, std::uint32_t frameCount, AudioBufferList* data);

// The steps of building, running and tearing down a stream. Every step can fail with a
// status; a virtual device can be told to fail any of them.
enum class EAudioStep {
    // Playback graph.
    CreateGraph,
    AddOutputNode,
    AddMixerNode,
    OpenGraph,
    GetMixerUnit,
    SetMixerBusCount,
    SetOutputStreamFormat,
    SetSampleRate,
    SetMaximumFramesPerSlice,
    SetPlaybackCallback,
    ConnectMixer,
    InitializeGraph,
    StartGraph,
    GetRunningStatus,
    SetGain,
    StopGraph,
    // Capture unit.
    InstantiateUnit,
    EnableOutput,
    EnableInput,
    DisableOutput,
    SetRecordingCallback,
    SetInputStreamFormat,
    SetNoBufferAllocation,
    InitializeUnit,
    StartUnit,
    StopUnit,
    // The capture callback's render of the captured input.
    RenderInput,
    // The audio session's calls.
    ActivateSession,
    DeactivateSession,
    SetSessionCategory,
    SetSessionMixWithOthers,
    SetSessionDuckOthers,
    Count
};

// The step's name, as a virtual device is told to fail it ("OpenGraph").
const char* audioStepName(EAudioStep step);
