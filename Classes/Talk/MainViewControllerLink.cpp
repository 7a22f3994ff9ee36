#include "Classes/Talk/MainViewControllerLink.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/MainThread.h"

void MainViewControllerLink::post(std::function<void(MainViewController*)> handler, bool wait) {
    auto self = shared_from_this();
    auto ran = std::make_shared<bool>(false);
    MainThread::perform([self, ran, handler = std::move(handler)] {
        MainViewController* target = nullptr;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            target = self->detached ? nullptr : self->screen;
        }
        // Detaching happens on this thread, so the screen stays while the handler runs.
        if (target != nullptr) {
            handler(target);
        }
        std::lock_guard<std::mutex> lock(self->mutex);
        *ran = true;
        self->changed.notify_all();
    });
    if (!wait || MainThread::isMainThread()) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return *ran || detached; });
}

void MainViewControllerLink::passEventToAudioController(int event) {
    AUAudioController* controller = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (detached || audioController == nullptr) {
            return;
        }
        controller = audioController;
        ++audioControllerEvents;
    }
    // Counted out however the call ends, so that the main thread waiting in detach goes on.
    struct CountedOut {
        MainViewControllerLink* link;
        ~CountedOut() {
            {
                std::lock_guard<std::mutex> lock(link->mutex);
                --link->audioControllerEvents;
            }
            MainThread::wake();
        }
    } countedOut{this};
    // Without the lock: the end of a stream waits here for the main thread.
    controller->gandryClientEvent(event);
}

void MainViewControllerLink::setAudioController(AUAudioController* controller) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        audioController = controller;
    }
    waitForAudioControllerEvents();
}

void MainViewControllerLink::detach() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        detached = true;
        audioController = nullptr;
        changed.notify_all();
    }
    waitForAudioControllerEvents();
}

void MainViewControllerLink::waitForAudioControllerEvents() {
    MainThread::waitServingUntil([this] {
        std::lock_guard<std::mutex> lock(mutex);
        return audioControllerEvents == 0;
    });
}

bool MainViewControllerLink::isDetached() const {
    std::lock_guard<std::mutex> lock(mutex);
    return detached;
}
