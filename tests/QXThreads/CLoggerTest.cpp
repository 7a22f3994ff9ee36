/*
 * Tests for the logger, the thread-name helpers and the SIGPIPE helper. Each logger test captures
 * descriptor 1 through gtest and runs logging calls, often on a freshly named thread. It then
 * checks the exact line: a 17-column time, the thread name right-aligned in 32 columns, the kernel
 * thread id in parentheses, a three-letter level, and the message. Helper functions split the
 * captured text into lines, run a body on a named thread and return that thread's id, and create a
 * temporary folder that is removed when it leaves scope. Most logger tests share the process-wide
 * instance from getInstance; the file tests build their own loggers.
 */
#include "QXThreads/CLogger.h"
#include "QXThreads/CException.h"
#include "QXThreads/CTimeStamp.h"
#include "QXThreads/ThreadName.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The logger writes to descriptor 1; gtest's capture redirects that descriptor to a file.
template <typename Body> std::string captureStandardOutput(Body body) {
    // Capture starts before the body and is read back after it, so everything the body writes to
    // descriptor 1 comes back as one string.
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// Right-aligns text in a field of the given width, and returns longer text whole rather than
// cutting it. For example, padLeft("ab", 5) gives "   ab".
std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// getline drops each '\n', and a final newline makes no empty last line, so "a\nb\n" gives exactly
// two lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream reader(text);
    for (std::string line; std::getline(reader, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs body on a new thread that first takes the given name, and returns the thread's id.
template <typename Body> pid_t onNamedThread(const std::string& name, Body body) {
    // The worker writes id and the caller reads it only after join, so the write is complete
    // before the read.
    pid_t id = 0;
    std::thread worker([&] {
        // The name is set before the body runs, so every log call in the body sees it.
        QX_Thread::setCurrentThreadName(name);
        id = gettid();
        body();
    });
    worker.join();
    return id;
}

class CTemporaryFolder {
public:
    CTemporaryFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's own writable
        // buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "zelk-logger-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    // Removes the folder together with any log files the test wrote into it.
    ~CTemporaryFolder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }

private:
    std::filesystem::path path;
};

std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CLoggerTest, LineCarriesTimeThreadNameIdLevelAndMessage) {
    // Reading the clock before and after the call brackets the logged time, which must fall
    // between the two readings.
    const std::int64_t before = QX_Unix::CTimeStamp().getMicroseconds();
    pid_t id = 0;
    const std::string output = captureStandardOutput([&] {
        id = onNamedThread("TaskScheduler", [] { CLogger::getInstance()->log(1, "Service started"); });
    });
    const std::int64_t after = QX_Unix::CTimeStamp().getMicroseconds();

    // More than 18 characters guarantees that text follows the 17-column time and its separating
    // space.
    ASSERT_GT(output.size(), 18u);
    const std::string time = output.substr(0, 17);
    EXPECT_EQ(output.substr(17),
              " " + padLeft("TaskScheduler", 32) + " (" + std::to_string(id) + ") INF: Service started\n");
    std::smatch parts;
    // A full time text fills the 17 columns: ten digits of seconds, a point, six of microseconds.
    const std::regex timeForm("([0-9]{10})\\.([0-9]{6})");
    ASSERT_TRUE(std::regex_match(time, parts, timeForm)) << time;
    // Converts the text to microseconds, so that it can be compared with CTimeStamp. For example,
    // "0000000012.000034" gives 12 * 1000000 + 34 = 12000034.
    const std::int64_t logged = std::stoll(parts[1]) * 1000000 + std::stoll(parts[2]);
    EXPECT_LE(before, logged);
    EXPECT_LE(logged, after);
}

struct LevelCase {
    int level;
    const char* text;
};

class CLoggerLevelTest : public testing::TestWithParam<LevelCase> {};

// Only the tail from ") " onward is compared, because the time, name and id in front of it vary
// between runs.
TEST_P(CLoggerLevelTest, PrintsTheLevelText) {
    const std::string output =
        captureStandardOutput([] { CLogger::getInstance()->log(GetParam().level, "x"); });
    const std::string tail = ") " + std::string(GetParam().text) + ": x\n";
    ASSERT_GE(output.size(), tail.size());
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
}

// Levels 0 to 7 have three-letter texts. Levels 8, 9 and -1 print an empty text, so those lines
// end in ") : x".
INSTANTIATE_TEST_SUITE_P(Levels, CLoggerLevelTest,
                         testing::Values(LevelCase{0, "DBG"}, LevelCase{1, "INF"}, LevelCase{2, "NTC"},
                                         LevelCase{3, "WRN"}, LevelCase{4, "ERR"}, LevelCase{5, "CRT"},
                                         LevelCase{6, "ALR"}, LevelCase{7, "EMG"}, LevelCase{8, ""},
                                         LevelCase{9, ""}, LevelCase{-1, ""}));

struct LengthCase {
    std::size_t length;
    std::size_t kept;
    bool cut;
};

class CLoggerLengthTest : public testing::TestWithParam<LengthCase> {};

// The message cycles through the alphabet, so a cut at any other length changes the compared text.
TEST_P(CLoggerLengthTest, LongMessagesAreCutTo1800Characters) {
    std::string message;
    for (std::size_t i = 0; i < GetParam().length; ++i) {
        message += static_cast<char>('a' + i % 26);
    }
    const std::string output = captureStandardOutput([&] { CLogger::getInstance()->log(2, message); });
    // A cut message keeps 1797 characters and adds "...", which gives 1800 characters. A message
    // of exactly 1800 characters is kept whole.
    const std::string expected = message.substr(0, GetParam().kept) + (GetParam().cut ? "..." : "") + "\n";
    const std::size_t start = output.find("NTC: ");
    ASSERT_NE(start, std::string::npos);
    // start + 5 skips the "NTC: " prefix, leaving only the message and its newline.
    EXPECT_EQ(output.substr(start + 5), expected);
}

// The boundary sits between 1800 and 1801. A message of 1801 characters becomes 1797 characters
// plus "...".
INSTANTIATE_TEST_SUITE_P(Lengths, CLoggerLengthTest,
                         testing::Values(LengthCase{0, 0, false}, LengthCase{1799, 1799, false},
                                         LengthCase{1800, 1800, false}, LengthCase{1801, 1797, true},
                                         LengthCase{10000, 1797, true}));

TEST(CLoggerTest, ThreadNameColumnShowsBlankOrWholeNames) {
    // This name is 46 characters long, which is longer than the 32-column field and the
    // 15-character kernel name. The line must therefore show the full name that
    // setCurrentThreadName kept.
    const std::string longName = "SSLRpcTransportService/1355385600.123456_queue";
    pid_t unnamedId = 0;
    pid_t longId = 0;
    const std::string output = captureStandardOutput([&] {
        // Each helper call joins its thread before returning, so the two lines always come out in
        // this order.
        unnamedId = onNamedThread("", [] { CLogger::getInstance()->log(1, "a"); });
        longId = onNamedThread(longName, [] { CLogger::getInstance()->log(1, "b"); });
    });
    const std::vector<std::string> lines = linesOf(output);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(17),
              " " + std::string(32, ' ') + " (" + std::to_string(unnamedId) + ") INF: a");
    EXPECT_EQ(lines[1].substr(17), " " + longName + " (" + std::to_string(longId) + ") INF: b");
}

TEST(CLoggerTest, ExceptionIsLoggedAsOneLineOfAllItsMessages) {
    const QX_Common::CException exception("Could not connect",
                                          QX_Common::CException("connect: Connection refused"));
    const std::string output =
        captureStandardOutput([&] { CLogger::getInstance()->logException(4, exception); });
    // An exception chain is written as one log entry. Each message is prefixed "Exception: " and
    // ends in a newline, the nested exception comes second, and an empty line follows the chain.
    const std::size_t start = output.find(") ERR: ");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(output.substr(start + 7),
              "Exception: Could not connect\nException: connect: Connection refused\n\n");
    // No second ") ERR: " prefix shows that the nested message did not become a separate entry.
    EXPECT_EQ(output.find(") ERR: ", start + 1), std::string::npos);
}

TEST(CLoggerTest, ProcessLoggerIsCreatedOnceAndWritesOnlyToStandardOutput) {
    // Eight threads ask for the instance at the same time. Every result must equal the pointer
    // returned afterwards.
    std::vector<CLogger*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = CLogger::getInstance(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (CLogger* logger : seen) {
        EXPECT_EQ(logger, CLogger::getInstance());
    }

    // Standard error is captured as well, to show that the process logger writes nothing there.
    testing::internal::CaptureStderr();
    const std::string output = captureStandardOutput([] { CLogger::getInstance()->log(1, "only here"); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(output.find("INF: only here\n"), std::string::npos);
}

TEST(CLoggerTest, LinesOfConcurrentThreadsStayWhole) {
    constexpr int threads = 4;
    constexpr int linesPerThread = 200;
    const std::string output = captureStandardOutput([] {
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t] {
                QX_Thread::setCurrentThreadName("writer" + std::to_string(t));
                // Each writer repeats its own letter, A for writer0, B for writer1 and so on. A
                // line mixed with another writer's text would then break the pattern below.
                const std::string body(1000, static_cast<char>('A' + t));
                for (int i = 0; i < linesPerThread; ++i) {
                    CLogger::getInstance()->log(1, std::to_string(i) + ":" + body);
                }
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
    });
    // The backreference \2 requires the letter to be followed by 999 copies of itself, which makes
    // exactly 1000 identical letters per line.
    const std::regex lineForm(" *[0-9]+\\.[0-9]{6} +writer([0-9]) \\([0-9]+\\) INF: [0-9]+:([A-Z])\\2{999}");
    const std::vector<std::string> lines = linesOf(output);
    // 4 writers times 200 lines gives 800 whole lines. A split or merged line changes this count.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * linesPerThread));
    for (const std::string& line : lines) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, lineForm)) << line.substr(0, 120);
        // The letter must match the writer number in the name, so writer2 must carry 'C'.
        EXPECT_EQ(parts[2].str()[0], 'A' + std::stoi(parts[1]));
    }
}

TEST(CLoggerTest, DisabledLoggerWritesNothing) {
    CTemporaryFolder folder;
    CLogger logger(folder.file("zelk.log"));
    logger.setEnabled(false);
    const std::string output = captureStandardOutput([&] { logger.log(4, "lost"); });
    EXPECT_EQ(output, "");
    // A disabled logger does not even create its file.
    EXPECT_FALSE(std::filesystem::exists(folder.file("zelk.log")));
}

class CBracketFormatter : public CLogFormatter {
public:
    // Brackets the whole line. The line already ends in '\n', so the file ends with "\n]".
    std::string format(const std::string& line) override { return "[" + line + "]"; }
};

TEST(CLoggerTest, FileCopyComponentNameAndFormatter) {
    CTemporaryFolder folder;
    const std::string path = folder.file("zelk.log");
    // A 5000-character component name, written where the thread name would appear, shows that the
    // column is never cut.
    const std::string component(5000, 'c'); // far beyond a two-kilobyte line

    CLogger plain(path, component);
    const std::string output = captureStandardOutput([&] {
        plain.log(1, "first");
        plain.log(2, "second");
    });
    // The file copy holds the same bytes as standard output.
    EXPECT_EQ(contentsOf(path), output);
    const std::vector<std::string> lines = linesOf(output);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(17, component.size() + 2), " " + component + " ");
    // 13 is the length of ") NTC: second".
    EXPECT_EQ(lines[1].substr(lines[1].size() - 13), ") NTC: second");

    CBracketFormatter formatter;
    const std::string formattedPath = folder.file("formatted.log");
    CLogger formatted(formattedPath, "", &formatter);
    // With a formatter set, nothing reaches standard output; only the file receives the formatted
    // line.
    EXPECT_EQ(captureStandardOutput([&] { formatted.log(1, "third"); }), "");
    const std::string file = contentsOf(formattedPath);
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file.front(), '[');
    // 12 is the length of "INF: third\n]".
    EXPECT_EQ(file.substr(file.size() - 12), "INF: third\n]");
}

TEST(CLoggerTest, UnwritableFileLosesOnlyTheFileCopy) {
    CTemporaryFolder folder;
    // The "missing" subfolder does not exist, so the file cannot be opened, yet the line still
    // reaches standard output.
    CLogger logger(folder.file("missing/zelk.log"));
    const std::string output = captureStandardOutput([&] { logger.log(3, "still shown"); });
    EXPECT_NE(output.find("WRN: still shown\n"), std::string::npos);
}

TEST(ThreadNameTest, KernelGetsATruncatedCopyOfTheFullName) {
    // This name is longer than 15 characters, so the kernel copy must be truncated while
    // currentThreadName returns the full text.
    const std::string fullName = "CDistributedGandryClient/1355385600.5";
    std::string kernelName;
    std::string ownName;
    onNamedThread(fullName, [&] {
        char buffer[64] = {};
        // The 64-byte buffer is larger than any kernel thread name, so it holds the whole name the
        // kernel kept.
        pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
        kernelName = buffer;
        ownName = QX_Thread::currentThreadName();
    });
    EXPECT_EQ(ownName, fullName);
    EXPECT_EQ(kernelName, fullName.substr(0, 15));
}

TEST(ThreadNameTest, UnsetNameIsTheKernelName) {
    std::string name;
    std::thread worker([&] {
        // setCurrentThreadName is never called on this thread, so currentThreadName has only the
        // kernel name to return.
        pthread_setname_np(pthread_self(), "kernel-only");
        name = QX_Thread::currentThreadName();
    });
    worker.join();
    EXPECT_EQ(name, "kernel-only");
}

TEST(IgnoreSignalTest, WritingToAClosedPipeFailsInsteadOfEndingTheProcess) {
    struct sigaction previous {};
    // Saves the current SIGPIPE disposition, which is restored at the end so that later tests see
    // it unchanged.
    sigaction(SIGPIPE, nullptr, &previous);
    ignoreSignal(SIGPIPE);
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With the read end closed, writing to the pipe raises SIGPIPE. Because the signal is ignored,
    // write fails with EPIPE instead.
    close(ends[0]);
    // errno is cleared first so that the check below sees only the error set by this write.
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
    sigaction(SIGPIPE, &previous, nullptr);
}

} // namespace
