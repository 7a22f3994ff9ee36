#pragma once

#include "QXThreads/CThreadConditionVariable.h"
#include "QXThreads/CThreadMutex.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "QXThreads/CThreadTerminatingException.h"

#include <cstdint>
#include <memory>

// What the synchronized hand-overs (CSynchronizedQueue, CSynchronizedMap) share: one container
// of plain values behind a mutex, pops that block while it is empty and throw once it has been
// terminated, and a fill threshold with a callback. While a callback is set, additions call it
// (outside the lock) instead of waking the consumer. TSelf is the hand-over itself, which the
// callback receives; TItems is its container.
template <typename TSelf, typename TItems> class CSynchronizedContainer {
public:
    typedef void (*ThresholdCallback)(TSelf* container, void* context);

    CSynchronizedContainer(const CSynchronizedContainer&) = delete;
    CSynchronizedContainer& operator=(const CSynchronizedContainer&) = delete;

    // Wakes every waiting pop, which throws, as does every later pop.
    void terminate() {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        terminated = true;
        notEmpty->broadcast();
    }

    unsigned size() {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        return static_cast<unsigned>(items.size());
    }

    // A null callback removes it. When a callback is set and the container already holds at
    // least the threshold, the callback runs at once on the calling thread. The callback may
    // use the container itself: it is never called with the lock held.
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

protected:
    CSynchronizedContainer()
        : terminated(false), mutex(std::make_unique<CThreadMutex>()),
          notEmpty(std::make_unique<CThreadConditionVariable>(mutex.get())),
          empty(std::make_unique<CThreadConditionVariable>(mutex.get())), threshold(0),
          thresholdCallback(nullptr), callbackContext(nullptr) {}

    // What is still held is dropped, not deleted.
    ~CSynchronizedContainer() {
        notEmpty.reset();
        empty.reset();
        mutex.reset();
    }

    // Runs put(items) under the lock, then wakes the consumer or, while a callback is set,
    // calls it when the threshold is reached.
    template <typename TPut> void add(TPut put) {
        bool callbackSet;
        {
            CThreadMutexLocker locker(mutex.get());
            locker.lock();
            put(items);
            callbackSet = thresholdCallback != nullptr;
        }
        // Woken after the lock is released, so that the consumer does not wake only to wait
        // for it.
        if (callbackSet) {
            callIfThresholdReached();
        } else {
            notEmpty->signal();
        }
    }

    // Waits while the container is empty, then returns take(items) under the lock; throws
    // QX_Thread::CThreadTerminatingException once the container has been terminated, even
    // with items left.
    template <typename TTake> auto remove(TTake take) {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        while (items.empty() && !terminated) {
            notEmpty->wait();
        }
        if (terminated) {
            throw QX_Thread::CThreadTerminatingException();
        }
        auto item = take(items);
        if (items.empty()) {
            empty->signal();
        }
        return item;
    }

    // Runs read(items) under the lock.
    template <typename TRead> auto inspect(TRead read) {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        return read(items);
    }

    void clearTerminatedFlag() {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        terminated = false;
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
        callback(static_cast<TSelf*>(this), context);
    }

    TItems items;
    bool terminated;
    std::unique_ptr<CThreadMutex> mutex;
    std::unique_ptr<CThreadConditionVariable> notEmpty;
    std::unique_ptr<CThreadConditionVariable> empty;
    std::uint32_t threshold;
    ThresholdCallback thresholdCallback;
    void* callbackContext;
};
