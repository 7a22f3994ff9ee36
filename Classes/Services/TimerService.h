#pragma once

#include <QtCore/QObject>

#include <cstdint>
#include <functional>

// The one-shot timers of the screens, on the main thread. The app uses Qt's timers; a test puts
// in a clock of its own and advances it by hand, so no test waits out a real delay.
class TimerService {
public:
    using TimerId = std::uint64_t;

    virtual ~TimerService() = default;

    // The service in use: the one installed last, else the one over Qt's timers.
    static TimerService& shared();
    // Installs a service (null goes back to Qt's timers). The caller keeps it alive while it is
    // installed.
    static void install(TimerService* service);

    // Calls `fire` once, `milliseconds` from now (0: at the next turn of the event loop), unless
    // the timer is cancelled first or `context` is destroyed first. Never 0.
    virtual TimerId start(int milliseconds, QObject* context, std::function<void()> fire) = 0;
    // Cancels a pending timer; an id that already fired or was cancelled is ignored.
    virtual void cancel(TimerId timer) = 0;
    // The clock the timers run on, in milliseconds from an arbitrary start (Qt's: the system's
    // monotonic clock).
    virtual std::int64_t nowMilliseconds() const;
};
