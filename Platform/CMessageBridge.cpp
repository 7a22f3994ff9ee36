#include "Platform/CMessageBridge.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace Platform {

CMessageBridge::CMessageBridge(CEventLoop& loop, CReceiver receiver, CBatchEnd batchEnd)
    : m_loop(loop), m_receiver(std::move(receiver)), m_batchEnd(std::move(batchEnd)) {
    m_eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_eventFd < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    try {
        m_loop.watch(m_eventFd, POLLIN, [this](short) { onReadable(); });
    } catch (...) {
        ::close(m_eventFd);
        throw;
    }
}

CMessageBridge::~CMessageBridge() {
    close();
    if (m_loop.isWatched(m_eventFd)) {
        m_loop.unwatch(m_eventFd);
    }
    ::close(m_eventFd);
}

bool CMessageBridge::write(void* item) {
    std::vector<void*> items{item};
    return writeBatch(items);
}

bool CMessageBridge::writeBatch(std::vector<void*>& items) {
    if (items.empty()) {
        return !isClosed();
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_taken.wait(lock, [this] { return m_items.empty() || m_closed; });
        if (m_closed) {
            return false;
        }
        m_items.swap(items);
        m_leftoverStart = 0;
    }
    uint64_t one = 1;
    // The counter only says "look"; with one batch at a time it cannot overflow.
    ssize_t written = ::write(m_eventFd, &one, sizeof(one));
    (void)written;
    return true;
}

void CMessageBridge::close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    m_taken.notify_all();
}

bool CMessageBridge::isClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

void* CMessageBridge::takeLeftover() {
    void* item = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_leftoverStart < m_items.size()) {
            item = m_items[m_leftoverStart++];
        }
        if (m_leftoverStart >= m_items.size()) {
            m_items.clear();
            m_leftoverStart = 0;
        }
    }
    m_taken.notify_all();
    return item;
}

void CMessageBridge::putBack(size_t from) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(m_leftoverStart),
                   m_delivering.begin() + static_cast<std::ptrdiff_t>(from), m_delivering.end());
}

void CMessageBridge::onReadable() {
    // One read empties the counter, however many writes it adds up.
    uint64_t count;
    ssize_t read = ::read(m_eventFd, &count, sizeof(count));
    (void)read;
    m_delivering.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_leftoverStart == 0) {
            m_delivering.swap(m_items);
        } else {
            m_delivering.assign(m_items.begin() + static_cast<std::ptrdiff_t>(m_leftoverStart), m_items.end());
        }
        m_items.clear();
        m_leftoverStart = 0;
    }
    // Taking the batch is what lets a waiting writer place the next one.
    m_taken.notify_all();
    if (m_delivering.empty()) {
        return;
    }
    for (size_t i = 0; i < m_delivering.size(); ++i) {
        if (m_loop.isStopped()) {
            // A stopped loop takes nothing more: the rest stay leftovers, for takeLeftover().
            putBack(i);
            break;
        }
        try {
            m_receiver(m_delivering[i]);
        } catch (...) {
            // What the receiver has not had yet goes back ahead of any later batch, and the
            // loop is asked to look again.
            putBack(i + 1);
            uint64_t one = 1;
            ssize_t written = ::write(m_eventFd, &one, sizeof(one));
            (void)written;
            throw;
        }
    }
    if (m_batchEnd) {
        m_batchEnd();
    }
}

} // namespace Platform
