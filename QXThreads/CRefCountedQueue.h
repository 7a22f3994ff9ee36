#pragma once

#include <deque>
#include <queue>
#include <type_traits>

#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/RefCountedContainerSupport.h"

// A first-in first-out queue of pointers to shared objects, itself a shared object. It holds
// one reference on every queued element; front() lends the oldest without a new reference.
template <class T> class CRefCountedQueue : public std::queue<T, std::deque<T>>, public CRefCountedObject {
    static_assert(std::is_pointer_v<T>, "elements are pointers to shared objects");
    using Base = std::queue<T, std::deque<T>>;

public:
    CRefCountedQueue() = default;
    CRefCountedQueue(const CRefCountedQueue&) = delete;
    CRefCountedQueue& operator=(const CRefCountedQueue&) = delete;
    ~CRefCountedQueue() override {
        while (!Base::empty()) {
            pop();
        }
    }

    void push(const T& element) {
        Base::push(element);
        QX_RefCountedContainer::retain(element);
    }

    // Removes the oldest element, then drops the queue's reference on it. Popping an empty
    // queue is a programming error and stops the process.
    void pop() {
        if (Base::empty()) {
            QX_RefCountedContainer::failAssertion("pop", "!empty()");
        }
        T element = Base::front();
        Base::pop();
        QX_RefCountedContainer::release(element);
    }

    // These would queue elements without the queue's reference.
    template <class... A> void emplace(A&&...) = delete;
    template <class... A> void swap(A&&...) = delete;
};
