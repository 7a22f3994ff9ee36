#pragma once

#include "Platform/Audio/CAudioDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// What the audio session tells its delegate, on the thread that noticed the change (a device
// thread, the session's watcher, or the caller of a stream's start): the delegate hops to its
// own thread.
class CAudioSessionDelegate {
public:
    virtual ~CAudioSessionDelegate();
    virtual void audioSessionBeginInterruption() = 0;
    // Flags: CAudioSession::InterruptionFlagShouldResume when the audio may go on.
    virtual void audioSessionEndInterruption(unsigned flags) = 0;
    virtual void audioSessionInputIsAvailableChanged(bool available) = 0;
};

// The app's share of the sound device: a category (playback, or play-and-record while the user
// talks), the mix and duck properties, active or inactive, and the device's changes turned into
// interruptions and input changes. On Linux nothing else shares a device the way a phone's apps
// do: the category and the two properties are kept and reported, without an effect on the
// streams; activation checks that the device has a usable output. An interruption begins when
// the output is lost or taken and ends, with should-resume, when it can be opened again.
class CAudioSession : private CAudioDeviceObserver {
public:
    enum Category { CategoryPlayback, CategoryPlayAndRecord };
    static constexpr unsigned InterruptionFlagShouldResume = 1;
    static constexpr unsigned DeactivationFlagNotifyOthers = 1;

    // A failed session call: its description and the reason it failed.
    struct SError {
        std::string description;
        std::string reason;
    };

    // Follows the device (the engine's device when null). A watcher thread looks at the
    // hardware every interval (poll); a zero interval starts none, and the owner polls.
    explicit CAudioSession(CAudioDevice* device = nullptr,
                           std::chrono::milliseconds watchInterval = std::chrono::milliseconds(1000));
    ~CAudioSession() override;
    CAudioSession(const CAudioSession&) = delete;
    CAudioSession& operator=(const CAudioSession&) = delete;

    // Not owned; null stops the notices (waiting for one being delivered).
    void setDelegate(CAudioSessionDelegate* delegate);

    bool setActive(bool active, SError* error = nullptr);
    // Deactivation can carry DeactivationFlagNotifyOthers.
    bool offersDeactivationFlags() const { return true; }
    bool setActiveWithFlags(bool active, unsigned flags, SError* error = nullptr);
    bool setCategory(Category category, SError* error = nullptr);
    bool setMixWithOthers(bool value);
    bool setOtherMixableAudioShouldDuck(bool value);
    bool isInputAvailable();
    // Whether the device has an output a stream can open.
    bool isOutputAvailable();

    bool isActive() const { return active.load(); }
    Category getCategory() const { return category.load(); }
    bool getMixWithOthers() const { return mixWithOthers.load(); }
    bool getOtherMixableAudioShouldDuck() const { return duckOthers.load(); }
    // Flags of the last deactivation.
    unsigned getLastDeactivationFlags() const { return lastDeactivationFlags.load(); }
    bool isInterrupted() const { return interrupted.load(); }

    // One look at the hardware: while interrupted, whether the output can be opened again (the
    // interruption then ends); otherwise a rescan for an input that came or went.
    void poll();

private:
    void audioDeviceOutputLost() override;
    void audioDeviceOutputReturned() override;
    void audioDeviceInputAvailabilityChanged(bool available) override;
    bool fail(EAudioStep step, const char* description, SError* error);
    void watch(std::chrono::milliseconds interval);

    CAudioDevice* device;
    std::mutex delegateMutex;
    CAudioSessionDelegate* delegate;
    std::atomic<bool> active;
    std::atomic<Category> category;
    std::atomic<bool> mixWithOthers;
    std::atomic<bool> duckOthers;
    std::atomic<unsigned> lastDeactivationFlags;
    std::atomic<bool> interrupted;

    std::mutex watchMutex;
    std::condition_variable watchCondition;
    bool watchQuit;
    std::thread watcher;
};
