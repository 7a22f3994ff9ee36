#pragma once

#include "Classes/Services/TimerService.h"

#include <QtCore/QObject>

#include <functional>

// A screen's timer that it keeps in a field to cancel: one-shot, or repeating, on the shared
// timer service (Qt's timers, or a test's clock). A one-shot timer is inactive once it fired;
// a repeating one is armed again before each call. Stopped when destroyed. Main thread.
class ViewTimer {
public:
    ViewTimer() = default;
    ~ViewTimer() { stop(); }
    ViewTimer(const ViewTimer&) = delete;
    ViewTimer& operator=(const ViewTimer&) = delete;

    // Starts (again) from now; a pending firing is dropped.
    void start(int milliseconds, bool repeats, std::function<void()> fire);
    void stop();
    bool isActive() const { return pending != 0; }

private:
    void arm();

    TimerService::TimerId pending = 0;
    int interval = 0;
    bool repeating = false;
    std::function<void()> function;
};
