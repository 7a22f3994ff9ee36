#include "Classes/Services/ViewTimer.h"

#include <algorithm>

namespace {
ManualClock* installedClock = nullptr;
}

ViewTimer::ViewTimer(QObject* parent) : QObject(parent) {
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &ViewTimer::fired);
}

ViewTimer::~ViewTimer() { stop(); }

void ViewTimer::start(int milliseconds, bool repeats, std::function<void()> fire) {
    stop();
    function = std::move(fire);
    repeating = repeats;
    interval = std::max(0, milliseconds);
    active = true;
    if (ManualClock* manual = ManualClock::installed()) {
        clock = manual;
        due = manual->now() + interval;
        manual->add(this);
    } else {
        timer.setSingleShot(!repeats);
        timer.start(interval);
    }
}

void ViewTimer::stop() {
    active = false;
    timer.stop();
    if (clock) {
        clock->remove(this);
        clock = nullptr;
    }
}

void ViewTimer::fired() {
    if (!active) {
        return;
    }
    if (!repeating) {
        stop();
    }
    // The function may stop, restart or delete this timer: it runs from a copy.
    std::function<void()> call = function;
    if (call) {
        call();
    }
}

ManualClock::ManualClock() { installedClock = this; }

ManualClock::~ManualClock() {
    for (ViewTimer* timer : std::vector<ViewTimer*>(timers)) {
        timer->stop();
    }
    if (installedClock == this) {
        installedClock = nullptr;
    }
}

ManualClock* ManualClock::installed() { return installedClock; }

void ManualClock::add(ViewTimer* timer) { timers.push_back(timer); }

void ManualClock::remove(ViewTimer* timer) { std::erase(timers, timer); }

void ManualClock::advance(int milliseconds) {
    const qint64 target = nowValue + std::max(0, milliseconds);
    for (;;) {
        // The earliest due timer; among equals, the one started first.
        ViewTimer* next = nullptr;
        for (ViewTimer* timer : timers) {
            if (timer->due <= target && (!next || timer->due < next->due)) {
                next = timer;
            }
        }
        if (!next) {
            break;
        }
        nowValue = std::max(nowValue, next->due);
        if (next->repeating) {
            next->due += std::max(1, next->interval);
            // Keep the firing order of repeating timers fair: move it to the end.
            remove(next);
            add(next);
        }
        next->fired();
    }
    nowValue = target;
}
