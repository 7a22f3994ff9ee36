#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <functional>
#include <vector>

class ManualClock;

// One timer of a screen, on the main thread: one-shot or repeating, calling one function. It
// runs on a QTimer, or, while a ManualClock is installed (tests), on that clock, so that a test
// moves time on by hand instead of waiting. A one-shot timer is inactive once it has fired.
class ViewTimer : public QObject {
    Q_OBJECT
public:
    explicit ViewTimer(QObject* parent = nullptr);
    ~ViewTimer() override;

    // Starts (again) from now; a pending firing is dropped.
    void start(int milliseconds, bool repeats, std::function<void()> fire);
    void stop();
    bool isActive() const { return active; }

private:
    friend class ManualClock;
    void fired();

    QTimer timer;
    ManualClock* clock = nullptr;
    std::function<void()> function;
    bool active = false;
    bool repeating = false;
    int interval = 0;
    qint64 due = 0;
};

// A clock that tests move by hand: while one exists, every ViewTimer started runs on it. One
// at a time; main thread only.
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    static ManualClock* installed();

    // Moves time on, firing every timer that falls due, in the order they fall due.
    void advance(int milliseconds);
    qint64 now() const { return nowValue; }

private:
    friend class ViewTimer;
    void add(ViewTimer* timer);
    void remove(ViewTimer* timer);

    qint64 nowValue = 0;
    std::vector<ViewTimer*> timers;
};
