#pragma once

// How often the threads of this process were switched out (voluntarily: they waited; or not:
// they were preempted), read from /proc/self/task/*/status. A thread that sleeps until
// something wakes it gains nothing while nothing does.

#include <sys/types.h>

#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>

namespace TestSupport {

struct SThreadSwitches {
    std::string name;
    std::uint64_t voluntary = 0;
    std::uint64_t involuntary = 0;
    // Time on a processor so far (/proc/self/task/*/schedstat).
    std::uint64_t cpuNanoseconds = 0;
    std::uint64_t total() const { return voluntary + involuntary; }
};

// One thread's switches so far; an ended thread gives zeros and no name.
inline SThreadSwitches threadSwitches(pid_t thread) {
    SThreadSwitches switches;
    std::ifstream schedstat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    schedstat >> switches.cpuNanoseconds;
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        const auto value = [&line] { return std::stoull(line.substr(line.find(':') + 1)); };
        if (line.rfind("Name:", 0) == 0) {
            const std::size_t start = line.find_first_not_of(" \t", 5);
            switches.name = start == std::string::npos ? std::string() : line.substr(start);
        } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            switches.voluntary = value();
        } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            switches.involuntary = value();
        }
    }
    return switches;
}

// Every thread of the process, by thread id.
inline std::map<pid_t, SThreadSwitches> processSwitches() {
    std::map<pid_t, SThreadSwitches> threads;
    DIR* folder = opendir("/proc/self/task");
    if (folder == nullptr) {
        return threads;
    }
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const pid_t thread = static_cast<pid_t>(std::stol(entry->d_name));
        threads[thread] = threadSwitches(thread);
    }
    closedir(folder);
    return threads;
}

} // namespace TestSupport
