#include "Platform/Audio/CAudioDevice.h"

#include <algorithm>

CAudioDeviceClient::~CAudioDeviceClient() = default;

CAudioDeviceObserver::~CAudioDeviceObserver() = default;

CAudioDevice::~CAudioDevice() = default;

void CAudioDevice::addObserver(CAudioDeviceObserver* observer) {
    std::lock_guard<std::recursive_mutex> lock(observersMutex);
    observers.push_back(observer);
}

void CAudioDevice::removeObserver(CAudioDeviceObserver* observer) {
    std::lock_guard<std::recursive_mutex> lock(observersMutex);
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void CAudioDevice::notify(Notice notice, bool available) {
    // Held while the observers run, so that one being removed is not called afterwards; an
    // observer may add or remove observers from inside its notice.
    std::lock_guard<std::recursive_mutex> lock(observersMutex);
    const std::vector<CAudioDeviceObserver*> current = observers;
    for (CAudioDeviceObserver* observer : current) {
        switch (notice) {
        case NoticeOutputLost: observer->audioDeviceOutputLost(); break;
        case NoticeOutputReturned: observer->audioDeviceOutputReturned(); break;
        case NoticeInputAvailability: observer->audioDeviceInputAvailabilityChanged(available); break;
        }
    }
}
