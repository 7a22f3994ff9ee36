#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class AUAudioController;
class MainViewController;

// What the client's callbacks reach the talk screen through, from the client's threads. A
// report is posted to the main thread and runs there while the link is attached; a report the
// client waits for blocks its thread until the main thread has run it or the screen has
// detached the link, so that a screen stopping the client never waits for a worker that waits
// for it. A client event reaches the audio controller without the link's lock held: the
// controller may wait for the main thread, and the main thread may be detaching.
class MainViewControllerLink : public std::enable_shared_from_this<MainViewControllerLink> {
public:
    explicit MainViewControllerLink(MainViewController* screen) : screen(screen) {}

    // Runs the handler with the screen on the main thread, later (also when called there);
    // with wait, returns once it has run or the link was detached.
    void post(std::function<void(MainViewController*)> handler, bool wait);
    // The audio controller takes every client event on the client's thread.
    void passEventToAudioController(int event);
    // Main thread: once it returns, no client thread is inside the controller it replaced.
    void setAudioController(AUAudioController* controller);
    // Main thread: no handler runs and no event reaches the audio controller from now on, no
    // client thread waits any longer for a report, and none is inside the audio controller
    // when it returns: events under way there finish first, the main thread running meanwhile
    // the calls they wait for.
    void detach();
    bool isDetached() const;

private:
    // Main thread: returns once no client thread is inside the audio controller.
    void waitForAudioControllerEvents();

    mutable std::mutex mutex;
    std::condition_variable changed;
    MainViewController* screen;
    AUAudioController* audioController = nullptr;
    // Client threads inside the audio controller's event handling.
    int audioControllerEvents = 0;
    bool detached = false;
};
