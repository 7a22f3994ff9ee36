#include "QXThreads/ThreadName.h"

#include <pthread.h>

namespace QX_Thread {

namespace {

// The kernel's limit: 16 bytes including the terminating zero.
constexpr std::size_t kernelNameLength = 15;

thread_local bool nameSet = false;
thread_local std::string threadName;

} // namespace

std::string currentThreadName() {
    if (nameSet) {
        return threadName;
    }
    char buffer[64] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0) {
        return std::string();
    }
    return std::string(buffer);
}

void setCurrentThreadName(const std::string& fullName) {
    threadName = fullName;
    nameSet = true;
    // The kernel copy is a convenience for tools such as top; a refusal changes nothing here.
    (void)pthread_setname_np(pthread_self(), kernelThreadName(fullName).c_str());
}

std::string kernelThreadName(const std::string& fullName) {
    return fullName.substr(0, fullName.find('\0')).substr(0, kernelNameLength);
}

} // namespace QX_Thread
