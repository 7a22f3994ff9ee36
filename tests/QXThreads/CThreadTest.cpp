#include "QXThreads/CThread.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/CThreadException.h"
#include "QXThreads/ThreadCalls.h"
#include "QXThreads/ThreadName.h"
#include "tests/QXThreads/ExceptionTexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <vector>

using QX_Common::CException;
using QX_Thread::CLightWeightThread;
using QX_Thread::CThreadException;

namespace {

using TestSupport::messagesOf;

TEST(CLightWeightThreadTest, RunsItsFunctionWithThreadAndArgumentAndExitsWithNull) {
    struct Seen {
        CLightWeightThread* thread = nullptr;
        void* argument = nullptr;
        pthread_t self{};
    } seen;
    CLightWeightThread thread([](CLightWeightThread* running, void* argument) {
        Seen* out = static_cast<Seen*>(argument);
        out->thread = running;
        out->argument = argument;
        out->self = pthread_self();
    });
    thread.start(&seen);
    int marker = 0;
    void* exitValue = &marker;
    thread.join(&exitValue);
    EXPECT_EQ(seen.thread, &thread);
    EXPECT_EQ(seen.argument, &seen);
    EXPECT_FALSE(pthread_equal(seen.self, pthread_self()));
    EXPECT_EQ(exitValue, nullptr);
}

// A thread whose prepare hook fails must not start.
class CFailingPrepareThread : public QX_Thread::CThread {
public:
    std::atomic<bool> ran{false};

protected:
    void prepare() override { throw CException("prepare refused"); }
    void initialize() override {}
    void* run(void*) override {
        ran = true;
        return nullptr;
    }
};

TEST(CThreadTest, FailingPrepareCreatesNoThreadAndReportsTheCause) {
    CFailingPrepareThread thread;
    try {
        thread.start(nullptr);
        FAIL() << "start did not throw";
    } catch (const CThreadException& exception) {
        EXPECT_EQ(exception.getName(), "Thread Exception");
        EXPECT_EQ(exception.getErrorNumber(), 0);
        EXPECT_EQ(messagesOf(exception), (std::vector<std::string>{"Exception: Unable to create new thread",
                                                                   "Exception: prepare refused"}));
    }
    EXPECT_FALSE(thread.ran);
}

TEST(CThreadTest, InvalidDetachStateIsReportedWithThePlatformText) {
    CLightWeightThread thread([](CLightWeightThread*, void*) {});
    try {
        thread.setDetachState(12345);
        FAIL() << "setDetachState did not throw";
    } catch (const CThreadException& exception) {
        EXPECT_EQ(messagesOf(exception),
                  (std::vector<std::string>{"Exception: Unable to set thread detach state",
                                            "Exception: threadSetDetachState: Invalid argument"}));
    }
}

TEST(CThreadTest, DetachedThreadRuns) {
    // Both outlive the detached thread, which may still be leaving the mutex when the test ends.
    static struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    } done;
    static CLightWeightThread thread([](CLightWeightThread*, void* argument) {
        Done* state = static_cast<Done*>(argument);
        std::lock_guard<std::mutex> guard(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    thread.setDetachState(PTHREAD_CREATE_DETACHED);
    thread.start(&done);
    std::unique_lock<std::mutex> lock(done.mutex);
    EXPECT_TRUE(done.changed.wait_for(lock, std::chrono::seconds(30), [&] { return done.done; }));
}

// The kernel holds 15 characters of a name; the thread and the logger keep it whole.
TEST(CThreadTest, NamesOfAnyLengthAreKeptWholeAndLogged) {
    const std::vector<std::string> names = {
        "Worker",
        "Exactly15Chars!",
        "Sixteen_chars_16",
        "CDistributedGandryClient/1355385600.123456",
        std::string(200, 'n'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        struct Result {
            std::string name;
            std::string kernelName;
            std::string given;
            bool failed = false;
        } result;
        result.given = name;
        CLightWeightThread thread([](CLightWeightThread* self, void* argument) {
            Result* out = static_cast<Result*>(argument);
            try {
                self->setName(out->given);
            } catch (const CException&) {
                out->failed = true;
            }
            out->name = QX_Thread::currentThreadName();
            char kernel[64] = {};
            pthread_getname_np(pthread_self(), kernel, sizeof(kernel));
            out->kernelName = kernel;
            CLogger::getInstance()->log(1, "named thread speaking");
        });
        testing::internal::CaptureStdout();
        thread.start(&result);
        thread.join();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.name, name);
        EXPECT_EQ(result.kernelName, name.substr(0, 15));
        EXPECT_NE(output.find(" " + name + " ("), std::string::npos) << output;
        EXPECT_NE(output.find("INF: named thread speaking"), std::string::npos) << output;
    }
}

TEST(ThreadCallsTest, FailingCallsNameTheCallAndKeepTheErrorNumber) {
    struct Case {
        const char* expectedMessage;
        int expectedError;
        void (*call)();
    };
    const Case cases[] = {
        {"Exception: setSpecific: Invalid argument", EINVAL,
         [] { QX_Thread::setSpecific(static_cast<pthread_key_t>(-1), nullptr); }},
        {"Exception: condWaittime: Invalid argument", EINVAL,
         [] {
             static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
             static pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
             const struct timespec malformed = {1, 2000000000};
             pthread_mutex_lock(&mutex);
             try {
                 QX_Thread::condWaittime(&condition, &mutex, &malformed);
             } catch (...) {
                 pthread_mutex_unlock(&mutex);
                 throw;
             }
             pthread_mutex_unlock(&mutex);
         }},
        {"Exception: setname_np: Numerical result out of range", ERANGE,
         [] { QX_Thread::threadSetName(pthread_self(), "a name longer than fifteen"); }},
        {"Exception: threadSetDetachState: Invalid argument", EINVAL,
         [] {
             pthread_attr_t attributes;
             pthread_attr_init(&attributes);
             try {
                 QX_Thread::threadSetDetachState(&attributes, -1);
             } catch (...) {
                 pthread_attr_destroy(&attributes);
                 throw;
             }
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.expectedMessage);
        try {
            testCase.call();
            ADD_FAILURE() << "no exception";
        } catch (const CThreadException& exception) {
            EXPECT_EQ(exception.getMessage(), testCase.expectedMessage);
            EXPECT_EQ(exception.getErrorNumber(), testCase.expectedError);
            EXPECT_EQ(exception.getName(), "Thread Exception");
        }
    }
}

TEST(ThreadCallsTest, TimedWaitReportsAPassedDeadlineAsFalse) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    const struct timespec past = {1, 0};
    pthread_mutex_lock(&mutex);
    EXPECT_FALSE(QX_Thread::condWaittime(&condition, &mutex, &past));
    pthread_mutex_unlock(&mutex);
}

} // namespace
