// The whole app at rest: zelk-demo's app against the loopback platform in one process (virtual
// sound device unless ZELK_AUDIO says otherwise, no demo participant, so nothing speaks), tuned
// and left alone. Beside it, in the same run, a bare Qt window left alone as long.
//
//   launch_ms       (and launch_main_cpu_ms, the main thread's processor time in it, which a loaded
//                   machine does not stretch) the QApplication made (with the app's web engine set-up), then the app launched
//                   until its talk screen is tuned, through the demo's guest sign-in (the platform's
//                   own start is left out)
//   wakeups_per_s   context switches of all threads per second while idle (voluntary and not,
//                   from /proc/self/task/*/status); each thread's own figure goes to stderr
//   cpu_percent     processor time of the whole process while idle, in % of one core
//   rss_mb, pss_mb  the process's memory once idle (/proc/self/smaps_rollup)
//
// ZELK_IDLE_SECONDS sets the idle time (default 30). Offscreen unless QT_QPA_PLATFORM is set:
// for the memory on a display run it under xvfb-run with QT_QPA_PLATFORM=xcb.
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"
#include "Classes/WebPage/WebEngineStart.h"
#include "bench/QtBenchMain.h"
#include "Client/CDistributedGandryClient.h"
#include "tests/support/ThreadSwitches.h"
#include "tools/demo/CZelkDemo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

double applicationMilliseconds = 0;
double applicationCpuMilliseconds = 0;

int idleSeconds() {
    const char* text = std::getenv("ZELK_IDLE_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 30;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Rss and Pss of the process in MB.
std::pair<double, double> memoryMegabytes() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    double rss = 0;
    double pss = 0;
    while (std::getline(rollup, line)) {
        const auto kilobytes = [&line] { return std::stod(line.substr(line.find(':') + 1)) / 1024.0; };
        if (line.rfind("Rss:", 0) == 0) {
            rss = kilobytes();
        } else if (line.rfind("Pss:", 0) == 0) {
            pss = kilobytes();
        }
    }
    return {rss, pss};
}

struct SIdleFigures {
    double wakeupsPerSecond = 0;
    double cpuPercent = 0;
};

// Runs the event loop for the idle time and counts what every thread did meanwhile; each
// thread's figure is written to stderr under the label.
SIdleFigures idleFor(const char* label) {
    // A moment for what the last step left running (animations, the first periods) to end.
    {
        QEventLoop settle;
        QTimer::singleShot(2000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const int seconds = idleSeconds();
    const std::map<pid_t, TestSupport::SThreadSwitches> before = TestSupport::processSwitches();
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = static_cast<double>(elapsed.elapsed()) / 1000.0;
    const double cpu = processCpuSeconds() - cpuBefore;
    const std::map<pid_t, TestSupport::SThreadSwitches> after = TestSupport::processSwitches();
    std::uint64_t total = 0;
    std::fprintf(stderr, "%s: wake-ups per second by thread over %.1f s\n", label, wall);
    for (const auto& [thread, now] : after) {
        const auto earlier = before.find(thread);
        const std::uint64_t from = earlier != before.end() ? earlier->second.total() : 0;
        const std::uint64_t cpuFrom = earlier != before.end() ? earlier->second.cpuNanoseconds : 0;
        const std::uint64_t switches = now.total() - from;
        total += switches;
        if (switches > 0) {
            std::fprintf(stderr, "  %-16s %7d %8.2f/s %8.3f %% cpu\n", now.name.c_str(), static_cast<int>(thread),
                         static_cast<double>(switches) / wall,
                         100.0 * static_cast<double>(now.cpuNanoseconds - cpuFrom) / 1e9 / wall);
        }
    }
    return {static_cast<double>(total) / wall, 100.0 * cpu / wall};
}

// A bare top-level window, shown and left alone: what Qt itself costs at rest.
void BM_BareWindowIdle(benchmark::State& state) {
    for (auto _ : state) {
        QWidget window;
        window.resize(320, 480);
        window.show();
        const SIdleFigures figures = idleFor("bare window");
        const auto [rss, pss] = memoryMegabytes();
        state.counters["wakeups_per_s"] = figures.wakeupsPerSecond;
        state.counters["cpu_percent"] = figures.cpuPercent;
        state.counters["rss_mb"] = rss;
        state.counters["pss_mb"] = pss;
        state.SetIterationTime(1);
    }
}
BENCHMARK(BM_BareWindowIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The app launched and tuned as zelk-demo does, then left alone.
void BM_TunedAppIdle(benchmark::State& state) {
    for (auto _ : state) {
        TestPlatform::CPlatformOptions options = CZelkDemo::defaultOptions();
        // Nobody speaks: the figures are those of rest.
        options.demoParticipant = false;
        CZelkDemo demo(options);
        // The platform makes its CA and keys at its start: not the app's cost.
        demo.startPlatform();
        QElapsedTimer launch;
        launch.start();
        const std::chrono::nanoseconds launchCpu = QtBench::threadTime();
        if (!demo.start()) {
            state.SkipWithError("the app did not launch");
            return;
        }
        const auto tuned = [&demo] {
            MainViewController* talk = demo.delegate()->mainViewController();
            return talk != nullptr && talk->gandryStatus() == StatusTuned &&
                   talk->pttState() == MainViewController::StatePublic &&
                   talk->pttPublicState() == MainViewController::PublicIdle;
        };
        QDeadlineTimer deadline(60000);
        while (!tuned() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        if (!tuned()) {
            state.SkipWithError("the app did not tune within 60 s");
            return;
        }
        const double tunedMilliseconds = static_cast<double>(launch.nsecsElapsed()) / 1e6;
        const double mainThreadMilliseconds =
            applicationCpuMilliseconds + std::chrono::duration<double, std::milli>(QtBench::threadTime() - launchCpu).count();
        const double launchMilliseconds = applicationMilliseconds + tunedMilliseconds;
        std::fprintf(stderr, "launch: QApplication made in %.1f ms, the app launched and tuned in %.1f ms\n",
                     applicationMilliseconds, tunedMilliseconds);
        const SIdleFigures figures = idleFor("tuned app");
        const auto [rss, pss] = memoryMegabytes();
        state.counters["launch_ms"] = launchMilliseconds;
        state.counters["launch_main_cpu_ms"] = mainThreadMilliseconds;
        state.counters["wakeups_per_s"] = figures.wakeupsPerSecond;
        state.counters["cpu_percent"] = figures.cpuPercent;
        state.counters["rss_mb"] = rss;
        state.counters["pss_mb"] = pss;
        state.SetIterationTime(launchMilliseconds / 1000.0);
    }
}
BENCHMARK(BM_TunedAppIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir root;
    if (!root.isValid()) {
        return 2;
    }
    QtBench::useTemporaryFolders(root);
    setenv("ZELK_AUDIO", "virtual", 0);
    QElapsedTimer made;
    made.start();
    const std::chrono::nanoseconds madeCpu = QtBench::threadTime();
    // As the app's main does before its QApplication.
    WebEngineStart::beforeApplication();
    QApplication application(argc, argv);
    applicationMilliseconds = static_cast<double>(made.nsecsElapsed()) / 1e6;
    applicationCpuMilliseconds = std::chrono::duration<double, std::milli>(QtBench::threadTime() - madeCpu).count();
    return QtBench::runBenchmarks(argc, argv);
}
