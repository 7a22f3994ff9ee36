#include "Classes/Services/ViewTimer.h"

void ViewTimer::start(int milliseconds, bool repeats, std::function<void()> fire) {
    stop();
    interval = milliseconds;
    repeating = repeats;
    function = std::move(fire);
    arm();
}

void ViewTimer::stop() {
    if (pending != 0) {
        TimerService::shared().cancel(pending);
        pending = 0;
    }
}

void ViewTimer::arm() {
    pending = TimerService::shared().start(interval, nullptr, [this] {
        pending = 0;
        if (repeating) {
            arm();
        }
        // The function may stop or restart this timer: it runs from a copy.
        const std::function<void()> call = function;
        if (call) {
            call();
        }
    });
}
