#pragma once

#include "QXThreads/CParsableObject.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace QX_Unix {

// A point in wall-clock time, or the duration between two points, held as whole seconds
// and microseconds (0 to 999999). A plain value: it holds what it was set to. Seconds are
// 64-bit, so that due times, time-outs and log times go on past January 2038.
class CTimeStamp : public QX_Common::CParsableObject {
public:
    // The time now.
    CTimeStamp();
    // A given time; microseconds outside 0 to 999999 are carried into the seconds.
    CTimeStamp(std::int64_t seconds, std::int32_t microSeconds);

    void setNow();

    std::int64_t getSeconds() const { return seconds; }
    std::int32_t getMicroSeconds() const { return microSeconds; }
    std::int64_t getMilliseconds() const;
    std::int64_t getMicroseconds() const;
    // The absolute deadline form of timed waits.
    void getTimespec(struct timespec& time) const;

    CTimeStamp operator+(std::uint32_t milliseconds) const;
    // The time from other to this stamp; zero when other is later: never negative.
    CTimeStamp operator-(const CTimeStamp& other) const;
    bool operator<(const CTimeStamp& other) const;
    bool operator<=(const CTimeStamp& other) const;

    // Seconds in decimal, "." and the microseconds in six digits ("100.000005" is 5
    // microseconds past second 100), so that texts read and sort as the times they are.
    std::string toString() const override;

private:
    // Always 0: the wall clock.
    [[maybe_unused]] std::int32_t clockType;
    std::int64_t seconds;
    std::int32_t microSeconds;
};

} // namespace QX_Unix
