#include "Classes/Services/MainThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace MainThread {

namespace {

QObject* target(QObject* receiver) {
    QObject* object = receiver ? receiver : QCoreApplication::instance();
    Q_ASSERT_X(object, "MainThread", "no application object");
    Q_ASSERT_X(object->thread() == QCoreApplication::instance()->thread(), "MainThread",
               "the receiver must live on the main thread");
    return object;
}

// A call a thread waits for in performAndWait, from its queuing until it has run or was
// dropped with its receiver.
struct WaitingCall {
    QPointer<QObject> receiver;
    bool finished = false;
};

// The calls threads are waiting for, and a count of every change a main thread in
// waitServingUntil may have to look at.
struct Waiting {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WaitingCall*> calls;
    std::uint64_t changes = 0;
};

// Never destroyed: a thread may still wait while the program ends.
Waiting& waiting() {
    static Waiting* const state = new Waiting;
    return *state;
}

// Goes with the queued call, after it ran or when it was dropped: the waiting thread may go on.
class Finisher {
public:
    explicit Finisher(WaitingCall* call) : call(call) {}
    Finisher(const Finisher&) = delete;
    Finisher& operator=(const Finisher&) = delete;
    ~Finisher() {
        Waiting& state = waiting();
        std::lock_guard<std::mutex> lock(state.mutex);
        call->finished = true;
        ++state.changes;
        state.changed.notify_all();
    }

private:
    WaitingCall* call;
};

} // namespace

bool isMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void perform(std::function<void()> call, QObject* receiver) {
    QMetaObject::invokeMethod(target(receiver), std::move(call), Qt::QueuedConnection);
}

void performAndWait(std::function<void()> call, QObject* receiver) {
    QObject* object = target(receiver);
    if (isMainThread()) {
        call();
        return;
    }
    WaitingCall waitingCall{QPointer<QObject>(object)};
    auto finisher = std::make_shared<Finisher>(&waitingCall);
    QMetaObject::invokeMethod(
        object, [call = std::move(call), finisher = std::move(finisher)] { call(); }, Qt::QueuedConnection);
    // Listed once queued, so that a main thread serving the list finds the call in its queue.
    Waiting& state = waiting();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.calls.push_back(&waitingCall);
    ++state.changes;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return waitingCall.finished; });
    state.calls.erase(std::find(state.calls.begin(), state.calls.end(), &waitingCall));
}

void waitServingUntil(const std::function<bool()>& finished) {
    Q_ASSERT_X(isMainThread(), "MainThread", "only the main thread serves waiting calls");
    Waiting& state = waiting();
    std::unique_lock<std::mutex> lock(state.mutex);
    std::uint64_t seen = state.changes - 1;
    while (!finished()) {
        if (state.changes == seen) {
            state.changed.wait(lock);
            continue;
        }
        seen = state.changes;
        std::vector<QPointer<QObject>> receivers;
        for (const WaitingCall* call : state.calls) {
            if (!call->finished) {
                receivers.push_back(call->receiver);
            }
        }
        lock.unlock();
        // Receivers live on this thread: one still here has the waited call in its queue.
        for (const QPointer<QObject>& receiver : receivers) {
            if (receiver) {
                QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
            }
        }
        lock.lock();
    }
}

void wake() {
    Waiting& state = waiting();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.changes;
    state.changed.notify_all();
}

} // namespace MainThread
