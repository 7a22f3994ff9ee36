#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// The keep-alive handler of an app in the background: a thread of its own that wakes every
// interval, performs the work on the main thread and waits until it has run there. Stopping
// ends every wait at once, also one for work the main thread has not run yet (which then never
// runs), so quitting never hangs on the handler. Made, started and stopped on the main thread.
class KeepAliveHandler : public QObject {
    Q_OBJECT

public:
    explicit KeepAliveHandler(std::function<void()> work, QObject* parent = nullptr);
    ~KeepAliveHandler() override;
    KeepAliveHandler(const KeepAliveHandler&) = delete;
    KeepAliveHandler& operator=(const KeepAliveHandler&) = delete;

    // Starts the thread; a running handler is left as it is.
    void start(std::chrono::milliseconds interval);
    // Ends the thread's wait and the thread; nothing runs afterwards.
    void stop();
    bool isRunning() const { return thread.joinable(); }
    // Ends the current interval now, as if it had run out.
    void fireNow();
    // How many times the work has run on the main thread.
    int performedCount() const { return performed; }

private:
    void run();

    std::function<void()> work;
    std::chrono::milliseconds interval{0};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool firing = false;
    // The round of work the thread waits for, and the last one the main thread finished.
    std::uint64_t round = 0;
    std::uint64_t finished = 0;
    int performed = 0;
};
