#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <utility>
#include <vector>

namespace Platform {

// An event loop over poll(): descriptors are watched with a handler and served on the thread
// that runs the loop. Other threads reach that thread through post(), wake() and stop(),
// which use a wake-up descriptor of the loop's own. Watching, unwatching and signal() belong to
// the loop's thread (or to the owner before the loop runs).
class CEventLoop {
public:
    // The returned poll events of the descriptor (POLLIN, POLLOUT, POLLERR, POLLHUP...).
    using CHandler = std::function<void(short revents)>;
    using CTask = std::function<void()>;

    enum class ERunResult {
        Stopped,       // stop() has been called
        TimedOut,      // nothing happened within the time-out
        HandledSource, // at least one handler or task ran, or the loop was woken
        Finished       // nothing is watched, signalled or posted: there is nothing to wait for
    };

    CEventLoop();
    ~CEventLoop();
    CEventLoop(const CEventLoop&) = delete;
    CEventLoop& operator=(const CEventLoop&) = delete;

    // Watches a descriptor for the given poll events; throws std::invalid_argument when the
    // descriptor is already watched or negative. Events 0 keeps the descriptor registered but
    // leaves it out of poll until setEvents() asks for something.
    void watch(int fd, short events, CHandler handler);
    // Changes the events of a watched descriptor; throws std::invalid_argument when not watched.
    void setEvents(int fd, short events);
    // Stops serving a descriptor; a readiness already collected for it is dropped. Throws
    // std::invalid_argument when not watched.
    void unwatch(int fd);
    bool isWatched(int fd) const;
    size_t watchedCount() const { return m_watches.size(); }

    // Delivers the events to the descriptor's handler on the next turn of the loop even though
    // poll would not report them (for data a library holds that the kernel no longer sees).
    void signal(int fd, short revents);

    // Any thread: runs the task on the loop's thread at its next turn, in posting order.
    void post(CTask task);
    // Any thread: makes a waiting turn return.
    void wake();
    // Any thread: every later or current turn returns Stopped. Stopping is final.
    void stop();
    bool isStopped() const { return m_stopped.load(); }

    // One turn: waits up to timeoutMs (negative: without limit) for something to serve,
    // serves all of it and returns. Descriptors signalled again by the handlers meanwhile are
    // served in the same turn, up to a bound, before it returns.
    ERunResult runOnce(int timeoutMs);
    // Turns until stopped or until nothing is left to serve.
    void run();

private:
    struct CWatch {
        int fd;
        short events;
        short signalled = 0;
        bool queued = false; // in the signalled list
        bool active = true;
        CHandler handler;
    };

    // Rounds of re-signalled descriptors one turn serves after the first, without polling.
    static constexpr int RESERVED_ROUNDS = 64;

    bool hasWork() const;
    // Moves the signalled descriptors into ready, merged with what poll reported for them.
    void takeSignalled(std::vector<std::pair<std::shared_ptr<CWatch>, short>>& ready);
    // Calls each active handler once; true when any ran.
    bool serveReady(std::vector<std::pair<std::shared_ptr<CWatch>, short>>& ready);
    bool takeTasks(std::deque<CTask>& tasks);
    void drainWakeup();

    int m_wakeFd = -1;
    std::atomic<bool> m_stopped{false};
    std::map<int, std::shared_ptr<CWatch>> m_watches;
    std::vector<std::shared_ptr<CWatch>> m_signalled;
    // Working lists of one turn, kept for their capacity.
    std::vector<pollfd> m_pollEntries;
    std::vector<std::shared_ptr<CWatch>> m_polledWatches;
    std::vector<std::pair<std::shared_ptr<CWatch>, short>> m_ready;
    std::vector<std::shared_ptr<CWatch>> m_signalledNow;

    mutable std::mutex m_taskMutex;
    std::deque<CTask> m_tasks;
};

} // namespace Platform
