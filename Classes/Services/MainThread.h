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
// waits. The main thread must not be waiting for the caller at the same time.
void performAndWait(std::function<void()> call, QObject* receiver = nullptr);

} // namespace MainThread
