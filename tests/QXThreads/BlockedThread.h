#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>

namespace TestSupport {

// Waits until the thread of this process with the kernel id sleeps in the kernel (state S or
// D), which for a consumer that has just started means it is blocked in its pop. Tests that
// check that a push does NOT wake a consumer need it truly waiting first: a consumer that is
// merely started may still be on its way to the pop and would take the item at once. False
// when it was not seen sleeping within the time.
inline bool waitUntilBlocked(pid_t threadId, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const std::string path = "/proc/self/task/" + std::to_string(threadId) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat(path);
        std::string line;
        std::getline(stat, line);
        // "<tid> (<name>) <state> ...": the name may hold spaces and parentheses.
        const std::size_t end = line.rfind(')');
        if (end != std::string::npos && end + 2 < line.size()) {
            const char state = line[end + 2];
            if (state == 'S' || state == 'D') {
                return true;
            }
        }
        std::this_thread::yield();
    }
    return false;
}

} // namespace TestSupport
