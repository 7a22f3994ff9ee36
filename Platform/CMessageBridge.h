#pragma once

#include "Platform/CEventLoop.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace Platform {

// Hands pointers from a producer thread to the thread of an event loop, in the order they were
// written. It holds one batch at a time: a writer places every item it has in one hand-over and
// waits until the loop has taken the previous batch; the loop takes a whole batch in one turn
// and hands its items to the receiver one after the other, until the loop is stopped: what a
// stopped loop did not hand over stays in the bridge. Closing releases a waiting writer;
// items the loop never took can then be taken back so that they are not lost.
class CMessageBridge {
public:
    using CReceiver = std::function<void(void* item)>;
    // Called on the loop's thread after the receiver has had every item of a batch.
    using CBatchEnd = std::function<void()>;

    // On the loop's thread (or before the loop runs): the receiver is called on that thread
    // with each item.
    CMessageBridge(CEventLoop& loop, CReceiver receiver, CBatchEnd batchEnd = nullptr);
    // On the loop's thread. Items still held are not touched: take them with takeLeftover().
    ~CMessageBridge();
    CMessageBridge(const CMessageBridge&) = delete;
    CMessageBridge& operator=(const CMessageBridge&) = delete;

    // Producer thread (never the loop's): waits while an earlier batch has not been taken,
    // then places the item and wakes the loop. False, and the item not placed, once closed.
    bool write(void* item);
    // The same for every item of items, in their order, in one hand-over. Once placed, items
    // is left empty (it keeps its capacity for the next batch); when closed it is untouched.
    bool writeBatch(std::vector<void*>& items);
    // Any thread: later writes are refused and a waiting writer returns false.
    void close();
    bool isClosed() const;
    // Any thread: removes and returns the first item placed but not yet taken, or null.
    void* takeLeftover();

private:
    void onReadable();
    // Returns the items of the batch being delivered, from the given one on, ahead of any
    // later batch.
    void putBack(size_t from);

    CEventLoop& m_loop;
    CReceiver m_receiver;
    CBatchEnd m_batchEnd;
    int m_eventFd = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_taken;
    std::vector<void*> m_items;
    size_t m_leftoverStart = 0;
    bool m_closed = false;
    // The batch being delivered, on the loop's thread; kept for its capacity.
    std::vector<void*> m_delivering;
};

} // namespace Platform
