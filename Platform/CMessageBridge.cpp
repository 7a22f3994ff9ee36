#include "Platform/CMessageBridge.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace Platform {

CMessageBridge::CMessageBridge(CEventLoop& loop, CReceiver receiver)
    : m_loop(loop), m_receiver(std::move(receiver)) {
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
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_taken.wait(lock, [this] { return m_item == nullptr || m_closed; });
        if (m_closed) {
            return false;
        }
        m_item = item;
    }
    uint64_t one = 1;
    // The counter only says "look"; it cannot overflow with one item at a time.
    ssize_t written = ::write(m_eventFd, &one, sizeof(one));
    (void)written;
    return true;
}

void CMessageBridge::close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_taken.notify_all();
}

bool CMessageBridge::isClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

void* CMessageBridge::takeLeftover() {
    std::lock_guard<std::mutex> lock(m_mutex);
    void* item = m_item;
    m_item = nullptr;
    m_taken.notify_all();
    return item;
}

void CMessageBridge::onReadable() {
    uint64_t count;
    while (::read(m_eventFd, &count, sizeof(count)) > 0) {
    }
    // Taking the item is what lets a waiting writer place the next one.
    void* item = takeLeftover();
    if (item != nullptr) {
        m_receiver(item);
    }
}

} // namespace Platform
