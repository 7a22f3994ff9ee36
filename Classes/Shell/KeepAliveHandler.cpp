#include "Classes/Shell/KeepAliveHandler.h"

#include <QtCore/QMetaObject>

KeepAliveHandler::KeepAliveHandler(std::function<void()> work, QObject* parent)
    : QObject(parent), work(std::move(work)) {}

KeepAliveHandler::~KeepAliveHandler() { stop(); }

void KeepAliveHandler::start(std::chrono::milliseconds value) {
    if (thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        interval = value;
        stopping = false;
        firing = false;
    }
    thread = std::thread([this] { run(); });
}

void KeepAliveHandler::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

void KeepAliveHandler::fireNow() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        firing = true;
    }
    changed.notify_all();
}

void KeepAliveHandler::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait_for(lock, interval, [this] { return stopping || firing; });
        if (stopping) {
            return;
        }
        firing = false;
        const std::uint64_t mine = ++round;
        // Queued to the main thread; dropped there once the handler stopped (or is gone).
        QMetaObject::invokeMethod(
            this,
            [this, mine] {
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    if (stopping) {
                        return;
                    }
                }
                ++performed;
                work();
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    finished = mine;
                }
                changed.notify_all();
            },
            Qt::QueuedConnection);
        changed.wait(lock, [this, mine] { return stopping || finished >= mine; });
        if (stopping) {
            return;
        }
    }
}
