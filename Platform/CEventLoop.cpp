#include "Platform/CEventLoop.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace Platform {

namespace {

// The entry of a watched descriptor; std::invalid_argument when the descriptor is not watched.
template <class Watches> typename Watches::iterator findWatched(Watches& watches, int fd) {
    auto it = watches.find(fd);
    if (it == watches.end()) {
        throw std::invalid_argument("Descriptor " + std::to_string(fd) + " is not watched");
    }
    return it;
}

} // namespace

CEventLoop::CEventLoop() {
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

CEventLoop::~CEventLoop() {
    for (auto& entry : m_watches) {
        entry.second->active = false;
    }
    ::close(m_wakeFd);
}

void CEventLoop::watch(int fd, short events, CHandler handler) {
    if (fd < 0) {
        throw std::invalid_argument("Cannot watch a negative descriptor");
    }
    if (m_watches.count(fd) != 0) {
        throw std::invalid_argument("Descriptor " + std::to_string(fd) + " is already watched");
    }
    auto watch = std::make_shared<CWatch>();
    watch->fd = fd;
    watch->events = events;
    watch->handler = std::move(handler);
    m_watches.emplace(fd, std::move(watch));
}

void CEventLoop::setEvents(int fd, short events) {
    auto it = findWatched(m_watches, fd);
    it->second->events = events;
}

void CEventLoop::unwatch(int fd) {
    auto it = findWatched(m_watches, fd);
    // A turn in progress may still hold the entry; inactive entries are skipped there.
    it->second->active = false;
    m_watches.erase(it);
}

bool CEventLoop::isWatched(int fd) const {
    return m_watches.count(fd) != 0;
}

void CEventLoop::signal(int fd, short revents) {
    auto it = findWatched(m_watches, fd);
    if (!it->second->queued) {
        it->second->queued = true;
        m_signalled.push_back(it->second);
    }
    it->second->signalled |= revents;
}

void CEventLoop::post(CTask task) {
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        m_tasks.push_back(std::move(task));
    }
    wake();
}

void CEventLoop::wake() {
    uint64_t one = 1;
    // A full counter already guarantees a wake-up, so a failed write loses nothing.
    ssize_t written = ::write(m_wakeFd, &one, sizeof(one));
    (void)written;
}

void CEventLoop::stop() {
    m_stopped.store(true);
    wake();
}

bool CEventLoop::hasWork() const {
    if (!m_watches.empty() || !m_signalled.empty()) {
        return true;
    }
    std::lock_guard<std::mutex> lock(m_taskMutex);
    return !m_tasks.empty();
}

bool CEventLoop::takeTasks(std::deque<CTask>& tasks) {
    std::lock_guard<std::mutex> lock(m_taskMutex);
    tasks.swap(m_tasks);
    return !tasks.empty();
}

void CEventLoop::drainWakeup() {
    // One read empties the counter, however many wake-ups it adds up.
    uint64_t count;
    ssize_t read = ::read(m_wakeFd, &count, sizeof(count));
    (void)read;
}

CEventLoop::ERunResult CEventLoop::runOnce(int timeoutMs) {
    if (m_stopped.load()) {
        return ERunResult::Stopped;
    }
    if (!hasWork()) {
        return ERunResult::Finished;
    }

    // Kept between turns so that a turn allocates nothing once the sizes have settled.
    std::vector<pollfd>& fds = m_pollEntries;
    std::vector<std::shared_ptr<CWatch>>& polled = m_polledWatches;
    fds.clear();
    polled.clear();
    fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
    for (auto& entry : m_watches) {
        if (entry.second->events != 0) {
            fds.push_back(pollfd{entry.first, entry.second->events, 0});
            polled.push_back(entry.second);
        }
    }

    bool pending = !m_signalled.empty();
    if (!pending) {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        pending = !m_tasks.empty();
    }
    int result = ::poll(fds.data(), fds.size(), pending ? 0 : timeoutMs);
    if (result < 0) {
        if (errno == EINTR) {
            return m_stopped.load() ? ERunResult::Stopped : ERunResult::TimedOut;
        }
        throw std::system_error(errno, std::generic_category(), "poll");
    }

    bool handled = false;
    if (fds[0].revents != 0) {
        drainWakeup();
        handled = true;
    }

    std::deque<CTask> tasks;
    if (takeTasks(tasks)) {
        handled = true;
        while (!tasks.empty()) {
            CTask task = std::move(tasks.front());
            tasks.pop_front();
            try {
                task();
            } catch (...) {
                // Tasks not yet run keep their place ahead of anything posted since.
                std::lock_guard<std::mutex> lock(m_taskMutex);
                while (!tasks.empty()) {
                    m_tasks.push_front(std::move(tasks.back()));
                    tasks.pop_back();
                }
                throw;
            }
        }
    }

    // Readiness from poll and signals collected so far; one handler call per descriptor.
    std::vector<std::pair<std::shared_ptr<CWatch>, short>>& ready = m_ready;
    ready.clear();
    for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents != 0) {
            ready.emplace_back(polled[i - 1], fds[i].revents);
        }
    }
    takeSignalled(ready);
    handled = serveReady(ready) || handled;
    // What the handlers signalled again (bytes a library still holds, say) is served in this
    // same turn rather than after another poll; bounded, so that one busy descriptor cannot
    // keep the others and the posted tasks waiting.
    for (int round = 0; round < RESERVED_ROUNDS && !m_signalled.empty() && !m_stopped.load(); ++round) {
        ready.clear();
        takeSignalled(ready);
        handled = serveReady(ready) || handled;
    }

    // Entries unwatched meanwhile must not be kept alive until the next turn.
    polled.clear();
    ready.clear();
    if (m_stopped.load()) {
        return ERunResult::Stopped;
    }
    return handled ? ERunResult::HandledSource : ERunResult::TimedOut;
}

void CEventLoop::takeSignalled(std::vector<std::pair<std::shared_ptr<CWatch>, short>>& ready) {
    std::vector<std::shared_ptr<CWatch>>& signalled = m_signalledNow;
    signalled.clear();
    signalled.swap(m_signalled);
    for (auto& watch : signalled) {
        short events = watch->signalled;
        watch->signalled = 0;
        watch->queued = false;
        bool merged = false;
        for (auto& item : ready) {
            if (item.first == watch) {
                item.second |= events;
                merged = true;
            }
        }
        if (!merged) {
            ready.emplace_back(watch, events);
        }
    }
    signalled.clear();
}

bool CEventLoop::serveReady(std::vector<std::pair<std::shared_ptr<CWatch>, short>>& ready) {
    bool handled = false;
    for (size_t i = 0; i < ready.size(); ++i) {
        std::shared_ptr<CWatch> watch = ready[i].first;
        if (!watch->active) {
            continue;
        }
        handled = true;
        try {
            watch->handler(ready[i].second);
        } catch (...) {
            // Signals are not repeated by poll, so whatever was not delivered yet is kept for the
            // next turn; handlers take a spurious readiness in their stride.
            for (size_t j = i + 1; j < ready.size(); ++j) {
                auto& later = ready[j].first;
                if (later->active && m_watches.count(later->fd) != 0) {
                    signal(later->fd, ready[j].second);
                }
            }
            ready.clear();
            throw;
        }
    }
    return handled;
}

void CEventLoop::run() {
    for (;;) {
        ERunResult result = runOnce(-1);
        if (result == ERunResult::Stopped || result == ERunResult::Finished) {
            return;
        }
    }
}

} // namespace Platform
