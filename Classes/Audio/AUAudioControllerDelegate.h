#pragma once

#include <cstdint>

// What the talk screen hears from the audio controller, always on the main thread.
class AUAudioControllerDelegate {
public:
    virtual ~AUAudioControllerDelegate() = default;
    // A floor broadcast has 8 packets queued (or has ended with fewer): the player is about to
    // start. The talk screen decides here whether this speaker is muted.
    virtual void floorAudioWillStartFromSource(std::uint64_t sourceId) = 0;
    virtual void floorAudioDidStartFromSource(std::uint64_t sourceId) = 0;
    // The floor stream has ended, also when it never started.
    virtual void floorAudioDidStop() = 0;
    virtual void whisperAudioWillStartFromSource(std::uint64_t sourceId) = 0;
    virtual void whisperAudioDidStartFromSource(std::uint64_t sourceId) = 0;
    virtual void whisperAudioDidStop() = 0;
    // The floor or whisper recorder has started or stopped.
    virtual void audioRecordingDidStart() = 0;
    virtual void audioRecordingDidStop() = 0;
    virtual void audioInterruptionBegin() = 0;
    virtual void audioInterruptionEnd() = 0;
    virtual void audioInputIsAvailableChanged(bool available) = 0;
};

// What the recording-playback controller hears, on the main thread.
class AUAudioControllerModalDelegate {
public:
    virtual ~AUAudioControllerModalDelegate() = default;
    virtual void modalAudioWillStartFromSource(std::uint64_t sourceId) = 0;
    virtual void modalAudioDidStartFromSource(std::uint64_t sourceId) = 0;
    virtual void modalAudioDidStop() = 0;
    // The client's request to play a recording failed with this failure cause.
    virtual void modalAudioRequestFailedWithCode(int code) = 0;
    virtual void audioInterruptionBegin() = 0;
    virtual void audioInterruptionEnd() = 0;
    // Declared for symmetry with the talk screen's delegate; the controller never sends it here.
    virtual void audioInputIsAvailableChanged(bool available) { (void)available; }
};
