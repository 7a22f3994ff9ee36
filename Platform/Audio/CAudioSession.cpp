#include "Platform/Audio/CAudioSession.h"

#include "Platform/Audio/CAudioEngine.h"

#include <portaudio.h>
#include <pthread.h>

CAudioSessionDelegate::~CAudioSessionDelegate() = default;

CAudioSession::CAudioSession(CAudioDevice* device, std::chrono::milliseconds watchInterval)
    : device(device != nullptr ? device : CAudioEngine::getDevice()), delegate(nullptr), active(false),
      category(CategoryPlayback), mixWithOthers(false), duckOthers(false), lastDeactivationFlags(0),
      interrupted(false), watchQuit(false) {
    this->device->addObserver(this);
    if (watchInterval.count() > 0) {
        watcher = std::thread(&CAudioSession::watch, this, watchInterval);
    }
}

CAudioSession::~CAudioSession() {
    if (watcher.joinable()) {
        {
            std::lock_guard<std::mutex> lock(watchMutex);
            watchQuit = true;
        }
        watchCondition.notify_all();
        watcher.join();
    }
    device->removeObserver(this);
}

void CAudioSession::setDelegate(CAudioSessionDelegate* value) {
    std::lock_guard<std::mutex> lock(delegateMutex);
    delegate = value;
}

bool CAudioSession::fail(EAudioStep step, const char* description, SError* error) {
    const int status = device->injectedStatus(step);
    if (status == 0) {
        return false;
    }
    if (error != nullptr) {
        *error = SError{description, Pa_GetErrorText(status)};
    }
    return true;
}

bool CAudioSession::setActive(bool value, SError* error) {
    return setActiveWithFlags(value, 0, error);
}

bool CAudioSession::setActiveWithFlags(bool value, unsigned flags, SError* error) {
    if (value) {
        if (fail(EAudioStep::ActivateSession, "The audio session could not be activated.", error)) {
            return false;
        }
        if (device->checkAvailable(false, true) != paNoError) {
            if (error != nullptr) {
                *error = SError{"The audio session could not be activated.", "No audio output device is usable."};
            }
            return false;
        }
        active.store(true);
        return true;
    }
    if (fail(EAudioStep::DeactivateSession, "The audio session could not be deactivated.", error)) {
        return false;
    }
    active.store(false);
    lastDeactivationFlags.store(flags);
    return true;
}

bool CAudioSession::setCategory(Category value, SError* error) {
    if (fail(EAudioStep::SetSessionCategory, "The audio session category could not be set.", error)) {
        return false;
    }
    category.store(value);
    return true;
}

bool CAudioSession::setMixWithOthers(bool value) {
    if (device->injectedStatus(EAudioStep::SetSessionMixWithOthers) != 0) {
        return false;
    }
    mixWithOthers.store(value);
    return true;
}

bool CAudioSession::setOtherMixableAudioShouldDuck(bool value) {
    if (device->injectedStatus(EAudioStep::SetSessionDuckOthers) != 0) {
        return false;
    }
    duckOthers.store(value);
    return true;
}

bool CAudioSession::isInputAvailable() {
    return device->checkAvailable(true, false) == paNoError;
}

bool CAudioSession::isOutputAvailable() {
    return device->checkAvailable(false, true) == paNoError;
}

void CAudioSession::audioDeviceOutputLost() {
    if (interrupted.exchange(true)) {
        return;
    }
    // The device took the session away.
    active.store(false);
    std::lock_guard<std::mutex> lock(delegateMutex);
    if (delegate != nullptr) {
        delegate->audioSessionBeginInterruption();
    }
}

void CAudioSession::audioDeviceOutputReturned() {
    if (!interrupted.exchange(false)) {
        return;
    }
    std::lock_guard<std::mutex> lock(delegateMutex);
    if (delegate != nullptr) {
        delegate->audioSessionEndInterruption(InterruptionFlagShouldResume);
    }
}

void CAudioSession::audioDeviceInputAvailabilityChanged(bool available) {
    std::lock_guard<std::mutex> lock(delegateMutex);
    if (delegate != nullptr) {
        delegate->audioSessionInputIsAvailableChanged(available);
    }
}

void CAudioSession::poll() {
    if (interrupted.load()) {
        if (device->probeOutput()) {
            audioDeviceOutputReturned();
        }
    } else {
        device->rescanInput();
    }
}

void CAudioSession::watch(std::chrono::milliseconds interval) {
    pthread_setname_np(pthread_self(), "AudioSession");
    std::unique_lock<std::mutex> lock(watchMutex);
    while (!watchCondition.wait_for(lock, interval, [this] { return watchQuit; })) {
        lock.unlock();
        poll();
        lock.lock();
    }
}
