#pragma once

#include "QXThreads/CThreadConditionVariable.h"
#include "QXThreads/CThreadMutex.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "QXThreads/CThreadTerminatingException.h"

#include <cstdint>
#include <map>
#include <memory>

// A sorted hand-over from producer threads to a consumer, which always takes the value with
// the smallest key. Pops block while the map is empty. A fill threshold with a callback works
// as in CSynchronizedQueue: while a callback is set, inserts call it (outside the lock)
// instead of waking the consumer. Values are plain values; the map never deletes them.
template <typename K, typename V> class CSynchronizedMap {
public:
    typedef void (*ThresholdCallback)(CSynchronizedMap<K, V>* map, void* context);

    CSynchronizedMap()
        : terminated(false), mutex(std::make_unique<CThreadMutex>()),
          notEmpty(std::make_unique<CThreadConditionVariable>(mutex.get())),
          empty(std::make_unique<CThreadConditionVariable>(mutex.get())), threshold(0),
          thresholdCallback(nullptr), callbackContext(nullptr) {}

    // Stored values are dropped, not deleted: their owner empties the map first.
    ~CSynchronizedMap() {
        notEmpty.reset();
        empty.reset();
        mutex.reset();
    }

    CSynchronizedMap(const CSynchronizedMap&) = delete;
    CSynchronizedMap& operator=(const CSynchronizedMap&) = delete;

    // A value already stored under an equal key is replaced (and not deleted).
    void insert(const K& key, const V& value) {
        bool callbackSet;
        {
            CThreadMutexLocker locker(mutex.get());
            locker.lock();
            items[key] = value;
            callbackSet = thresholdCallback != nullptr;
            if (!callbackSet) {
                notEmpty->signal();
            }
        }
        if (callbackSet) {
            callIfThresholdReached();
        }
    }

    // Takes the value with the smallest key, waiting while the map is empty; throws
    // QX_Thread::CThreadTerminatingException once the map has been terminated.
    V pop() {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        while (items.empty() && !terminated) {
            notEmpty->wait();
        }
        if (terminated) {
            throw QX_Thread::CThreadTerminatingException();
        }
        auto first = items.begin();
        V value = first->second;
        items.erase(first);
        if (items.empty()) {
            empty->signal();
        }
        return value;
    }

    // The value with the smallest key, left in place; a value-initialised V (null for
    // pointers) when the map is empty.
    V front() {
        CThreadMutexLocker locker(mutex.get());
        locker.lock();
        if (items.empty()) {
            return V();
        }
        return items.begin()->second;
    }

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

    // As CSynchronizedQueue::setThreshold.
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

    std::map<K, V> items;
    bool terminated;
    std::unique_ptr<CThreadMutex> mutex;
    std::unique_ptr<CThreadConditionVariable> notEmpty;
    std::unique_ptr<CThreadConditionVariable> empty;
    std::uint32_t threshold;
    ThresholdCallback thresholdCallback;
    void* callbackContext;
};
