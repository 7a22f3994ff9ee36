#pragma once

// What the app's benchmarks share: a main with a QApplication on the offscreen platform whose
// settings, data, key store and runtime folders are temporary ones of this run (so that nothing
// reaches the user's own), the main thread's processor time, and a wait until the events that
// are due have run.
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace QtBench {

// The calling thread's processor time.
inline std::chrono::nanoseconds threadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Runs the events that are waiting, as the event loop would between two of the app's events,
// the deletions of objects let go included (outside a running loop processEvents leaves them).
inline void runEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the events that are due (layout, painting, short animations) for a moment.
inline void settle(int milliseconds = 200) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Points the settings, data, key store and runtime folders at temporary ones of this run, under
// root, and picks the offscreen platform unless one is set. Before the QApplication.
inline void useTemporaryFolders(const QTemporaryDir& root) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "ZELK_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv(name, folder.toLocal8Bit().constData(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

// Google Benchmark's run of the program's benchmarks, once the QApplication is made.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline int run(int argc, char** argv) {
    QTemporaryDir root;
    if (!root.isValid()) {
        return 2;
    }
    useTemporaryFolders(root);
    QApplication application(argc, argv);
    return runBenchmarks(argc, argv);
}

} // namespace QtBench

#define QT_BENCH_MAIN()                                                                                          \
    int main(int argc, char** argv) { return QtBench::run(argc, argv); }
