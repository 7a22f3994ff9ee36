#pragma once

#include "Classes/Services/TimerService.h"

#include <QtCore/QPointer>

#include <map>
#include <utility>

// A clock that moves only when a test advances it. Installed for its lifetime. Timers fire in
// order of their due time (then of their start); a timer started while the clock advances fires
// in the same advance when it falls due within it.
class ManualTimerService final : public TimerService {
public:
    ManualTimerService() { TimerService::install(this); }
    ~ManualTimerService() override { TimerService::install(nullptr); }
    ManualTimerService(const ManualTimerService&) = delete;
    ManualTimerService& operator=(const ManualTimerService&) = delete;

    TimerId start(int milliseconds, QObject* context, std::function<void()> fire) override {
        const TimerId id = nextId++;
        pending.emplace(std::make_pair(now + milliseconds, id),
                        Timer{context, context != nullptr, std::move(fire)});
        return id;
    }

    void cancel(TimerId id) override {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->first.second == id) {
                pending.erase(it);
                return;
            }
        }
    }

    void advance(long long milliseconds) {
        const long long until = now + milliseconds;
        while (!pending.empty() && pending.begin()->first.first <= until) {
            auto first = pending.begin();
            now = first->first.first;
            Timer timer = std::move(first->second);
            pending.erase(first);
            if (!timer.hasContext || timer.context) {
                timer.fire();
            }
        }
        now = until;
    }

    std::int64_t nowMilliseconds() const override { return now; }

    std::size_t pendingCount() const { return pending.size(); }
    long long elapsed() const { return now; }

private:
    struct Timer {
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fire;
    };
    std::map<std::pair<long long, TimerId>, Timer> pending;
    long long now = 0;
    TimerId nextId = 1;
};
