#pragma once

#include <QtCore/QObject>

#include <functional>

// Hops from any thread to the main (GUI) thread.
namespace MainThread {

bool isMainThread();

// Queues the call on the main thread and returns at once, also when called there. The call is
// dropped when the receiver (an object living on the main thread; the application when null)
// is gone before it runs.
void perform(std::function<void()> call, QObject* receiver = nullptr);

// Runs the call on the main thread and returns when it has run: at once when called there
// (a blocking hop to one's own thread would never return), else queued while the caller
// waits; a call dropped with its receiver releases the caller too. The main thread must not
// wait for the caller at the same time, unless it waits through waitServingUntil.
void performAndWait(std::function<void()> call, QObject* receiver = nullptr);

// Main thread: returns once finished() holds, delivering meanwhile the calls other threads
// are waiting for in performAndWait (with what was queued before them for the same receiver,
// in order) and nothing else, so that the main thread can wait for a thread that waits for
// it. finished() is called with this service's own lock held: it may take other locks but
// must not call into MainThread. Whoever makes it true calls wake() afterwards.
void waitServingUntil(const std::function<bool()>& finished);

// Any thread: a main thread in waitServingUntil looks at its condition again.
void wake();

} // namespace MainThread
