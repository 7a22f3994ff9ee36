#pragma once

#include "Platform/CEventLoop.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace Platform {

// Hands pointers one at a time from a producer thread to the thread of an event loop, in the
// order they were written: it holds a single item, and a writer waits until the loop has taken
// the previous one. Closing releases a waiting writer; an item the loop never took can then be
// taken back so that it is not lost.
class CMessageBridge {
public:
    using CReceiver = std::function<void(void* item)>;

    // On the loop's thread (or before the loop runs): the receiver is called on that thread
    // with each item.
    CMessageBridge(CEventLoop& loop, CReceiver receiver);
    // On the loop's thread. An item still held is not touched: take it with takeLeftover().
    ~CMessageBridge();
    CMessageBridge(const CMessageBridge&) = delete;
    CMessageBridge& operator=(const CMessageBridge&) = delete;

    // Producer thread (never the loop's): waits while an earlier item has not been taken, then
    // places the item and wakes the loop. False, and the item not placed, once closed.
    bool write(void* item);
    // Any thread: later writes are refused and a waiting writer returns false.
    void close();
    bool isClosed() const;
    // Any thread: removes and returns the item that was placed but not yet taken, or null.
    void* takeLeftover();

private:
    void onReadable();

    CEventLoop& m_loop;
    CReceiver m_receiver;
    int m_eventFd = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_taken;
    void* m_item = nullptr;
    bool m_closed = false;
};

} // namespace Platform
