#pragma once

#include "QXThreads/CParsableObject.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace QX_Unix {

// A point in wall-clock time, or the duration between two points, held as whole seconds
// and microseconds (0 to 999999). A plain value: it holds what it was set to.
class CTimeStamp : public QX_Common::CParsableObject {
public:
    // The time now.
    CTimeStamp();
    // A given time; microseconds outside 0 to 999999 are carried into the seconds.
    CTimeStamp(std::int32_t seconds, std::int32_t microSeconds);

    void setNow();

    std::int32_t getSeconds() const { return seconds; }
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

    // Seconds, "." and microseconds, both in plain decimal (100.5 is 5 microseconds past 100).
    std::string toString() const override;

private:
    // Always 0: the wall clock.
    [[maybe_unused]] std::int32_t clockType;
    std::int32_t seconds;
    std::int32_t microSeconds;
};

} // namespace QX_Unix
