#include "QXThreads/CTimeStamp.h"

#include "QXThreads/UnixCalls.h"

#include <sys/time.h>

#include <cstdio>

namespace QX_Unix {

namespace {

constexpr std::int64_t microsecondsPerSecond = 1000000;

} // namespace

CTimeStamp::CTimeStamp() : clockType(0), seconds(0), microSeconds(0) {
    setNow();
}

CTimeStamp::CTimeStamp(std::int64_t seconds, std::int32_t microSeconds) : clockType(0) {
    std::int64_t carry = microSeconds / microsecondsPerSecond;
    std::int64_t rest = microSeconds % microsecondsPerSecond;
    if (rest < 0) {
        rest += microsecondsPerSecond;
        carry -= 1;
    }
    this->seconds = seconds + carry;
    this->microSeconds = static_cast<std::int32_t>(rest);
}

void CTimeStamp::setNow() {
    struct timeval now {};
    getTimeOfDay(&now);
    seconds = static_cast<std::int64_t>(now.tv_sec);
    microSeconds = static_cast<std::int32_t>(now.tv_usec);
}

std::int64_t CTimeStamp::getMilliseconds() const {
    return seconds * 1000 + microSeconds / 1000;
}

std::int64_t CTimeStamp::getMicroseconds() const {
    return seconds * microsecondsPerSecond + microSeconds;
}

void CTimeStamp::getTimespec(struct timespec& time) const {
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(microSeconds) * 1000;
}

CTimeStamp CTimeStamp::operator+(std::uint32_t milliseconds) const {
    std::int64_t micro = microSeconds + static_cast<std::int64_t>(milliseconds % 1000) * 1000;
    std::int64_t whole = seconds + static_cast<std::int64_t>(milliseconds / 1000);
    if (micro >= microsecondsPerSecond) {
        whole += micro / microsecondsPerSecond;
        micro %= microsecondsPerSecond;
    }
    return CTimeStamp(whole, static_cast<std::int32_t>(micro));
}

CTimeStamp CTimeStamp::operator-(const CTimeStamp& other) const {
    const std::int64_t mine = getMicroseconds();
    const std::int64_t theirs = other.getMicroseconds();
    if (mine < theirs) {
        return CTimeStamp(0, 0);
    }
    const std::int64_t difference = mine - theirs;
    return CTimeStamp(difference / microsecondsPerSecond,
                      static_cast<std::int32_t>(difference % microsecondsPerSecond));
}

bool CTimeStamp::operator<(const CTimeStamp& other) const {
    return seconds < other.seconds || (seconds == other.seconds && microSeconds < other.microSeconds);
}

bool CTimeStamp::operator<=(const CTimeStamp& other) const {
    return seconds < other.seconds || (seconds == other.seconds && microSeconds <= other.microSeconds);
}

std::string CTimeStamp::toString() const {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(microSeconds));
    return std::to_string(seconds) + "." + digits;
}

} // namespace QX_Unix
