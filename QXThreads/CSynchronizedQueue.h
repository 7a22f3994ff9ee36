#pragma once

#include "QXThreads/CSynchronizedContainer.h"

#include <deque>

// A first-in first-out hand-over from producer threads to a consumer. Pops block while the
// queue is empty. A fill threshold with a callback lets the producer side react once enough
// items are queued: while a callback is set, pushes call it (outside the lock) instead of
// waking the consumer. Terminating makes every pop throw, even with items left. Items are
// plain values; the queue never deletes them.
template <typename T>
class CSynchronizedQueue : public CSynchronizedContainer<CSynchronizedQueue<T>, std::deque<T>> {
public:
    CSynchronizedQueue() = default;

    void push(const T& item) {
        this->add([&](std::deque<T>& items) { items.push_back(item); });
    }

    // Takes the oldest item, waiting while the queue is empty; throws
    // QX_Thread::CThreadTerminatingException once the queue has been terminated.
    T pop() {
        return this->remove([](std::deque<T>& items) {
            T item = items.front();
            items.pop_front();
            return item;
        });
    }

    // Lets the queue be used again after a terminate (the audio recorder restarts on the
    // same queue); items still queued stay.
    void clearTerminated() { this->clearTerminatedFlag(); }
};
