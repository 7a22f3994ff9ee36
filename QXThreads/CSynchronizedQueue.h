#pragma once

#include "QXThreads/CThreadConditionVariable.h"
#include "QXThreads/CThreadMutex.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "QXThreads/CThreadTerminatingException.h"

#include <cstdint>
#include <deque>
#include <memory>

// A first-in first-out hand-over from producer threads to a consumer. Pops block while the
// queue is empty. A fill threshold with a callback lets the producer side react once enough
// items are queued: while a callback is set, pushes call it (outside the lock) instead of
// waking the consumer. Terminating makes every pop throw, even with items left. Items are
// plain values; the queue never deletes them.
template <typename T> class CSynchronizedQueue {
public:
    typedef void (*ThresholdCallback)(CSynchronizedQueue<T>* queue, void* context);

    CSynchronizedQueue()
        : terminated(false), mutex(std::make_unique<CThreadMutex>()),
          notEmpty(std::make_unique<CThreadConditionVariable>(mutex.get())),
          empty(std::make_unique<CThreadConditionVariable>(mutex.get())), threshold(0),
          thresholdCallback(nullptr), callbackContext(nullptr) {}

    // Queued items are dropped, not deleted.
    ~CSynchronizedQueue() {
        notEmpty.reset();
        empty.reset();
        mutex.reset();
    }

    CSynchronizedQueue(const CSynchronizedQueue&) = delete;
    CSynchronizedQueue& operator=(const CSynchronizedQueue&) = delete;

    void push(const T& item) {
        bool callbackSet;
        {
            CThreadMutexLocker locker(mutex.get());
            locker.lock();
            items.push_back(item);
            callbackSet = thresholdCallback != nullptr;
            if (!callbackSet) {
                notEmpty->signal();
            }
        }
        if (callbackSet) {
            callIfThresholdReached();
        }
    }

    // Takes the oldest item, waiting while the queue is empty; throws
    // QX_Thread::CThreadTerminatingException once the queue has been terminated.
    T pop() {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        while (items.empty() && !terminated) {
            notEmpty->wait();
        }
        if (terminated) {
            throw QX_Thread::CThreadTerminatingException();
        }
        T item = items.front();
        items.pop_front();
        if (items.empty()) {
            empty->signal();
        }
        return item;
    }

    // Wakes every waiting pop, which throws, as does every later pop.
    void terminate() {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        terminated = true;
        notEmpty->broadcast();
    }

    // Lets the queue be used again after a terminate (the audio recorder restarts on the
    // same queue); items still queued stay.
    void clearTerminated() {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        terminated = false;
    }

    unsigned size() {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        return static_cast<unsigned>(items.size());
    }

    // A null callback removes it. When a callback is set and the queue already holds at least
    // the threshold, the callback runs at once on the calling thread. The callback may use
    // the queue itself: it is never called with the lock held.
    void setThreshold(std::uint32_t count, ThresholdCallback callback, void* context) {
        {
            CThreadMutexLocker locker(mutex.get());
            locker.lock();
            threshold = count;
            thresholdCallback = callback;
            callbackContext = context;
        }
        if (callback != nullptr) {
            callIfThresholdReached();
        }
    }

private:
    void callIfThresholdReached() {
        ThresholdCallback callback;
        void* context;
        {
            // The settings are read with the count, so that a callback removed meanwhile is
            // not called.
            CThreadMutexLocker locker(mutex.get());
            locker.lock();
            if (thresholdCallback == nullptr || items.size() < threshold) {
                return;
            }
            callback = thresholdCallback;
            context = callbackContext;
        }
        callback(this, context);
    }

    std::deque<T> items;
    bool terminated;
    std::unique_ptr<CThreadMutex> mutex;
    std::unique_ptr<CThreadConditionVariable> notEmpty;
    std::unique_ptr<CThreadConditionVariable> empty;
    std::uint32_t threshold;
    ThresholdCallback thresholdCallback;
    void* callbackContext;
};
