#include "Classes/Services/TimerService.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <chrono>
#include <map>

namespace {

class QtTimerService final : public TimerService {
public:
    TimerId start(int milliseconds, QObject* context, std::function<void()> fire) override {
        const TimerId id = nextId++;
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fire = std::move(fire)]() {
            timers.erase(id);
            timer->deleteLater();
            fire();
        });
        // A context that goes first takes its timer with it.
        QObject::connect(timer, &QObject::destroyed, [this, id]() { timers.erase(id); });
        timers.emplace(id, timer);
        timer->start(milliseconds);
        return id;
    }

    void cancel(TimerId id) override {
        const auto found = timers.find(id);
        if (found == timers.end()) {
            return;
        }
        QPointer<QTimer> timer = found->second;
        timers.erase(found);
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    std::map<TimerId, QPointer<QTimer>> timers;
    TimerId nextId = 1;
};

TimerService* installed = nullptr;

} // namespace

TimerService& TimerService::shared() {
    static QtTimerService qtTimers;
    return installed ? *installed : qtTimers;
}

void TimerService::install(TimerService* service) {
    installed = service;
}

std::int64_t TimerService::nowMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
