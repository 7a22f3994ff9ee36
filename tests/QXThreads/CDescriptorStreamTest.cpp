/*
 * Exercises CDescriptorStream, CPipe, CSocketStream and the QX_Unix call wrappers against real
 * descriptors: pipes, a directory, /dev/null and a loopback UDP socket. The tests pin down the
 * exact exception messages and cause chains for illegal descriptors, the wrong direction, end of
 * file, time-outs and platform failures. They also show that waitReady with time-out 0 blocks
 * until data arrives, even when signals interrupt it. The threaded tests pass a shared struct to a
 * CLightWeightThread and order their steps with atomic flags and TestSupport::waitUntilBlocked, so
 * the reader is known to be asleep in its wait before another thread acts. Tests that redirect
 * standard input or install a SIGUSR1 handler put the old state back at the end.
 */
#include "QXThreads/CDescriptorStream.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CPipe.h"
#include "QXThreads/CSocketStream.h"
#include "QXThreads/CStreamEndOfFileException.h"
#include "QXThreads/CStreamException.h"
#include "QXThreads/CStreamTimeoutException.h"
#include "QXThreads/CUnixException.h"
#include "QXThreads/UnixCalls.h"
#include "tests/QXThreads/BlockedThread.h"
#include "tests/QXThreads/ExceptionTexts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using QX_Common::CException;
using QX_Thread::CLightWeightThread;
using QX_Unix::CDescriptorStream;
using QX_Unix::CPipe;
using QX_Unix::CSocketStream;
using QX_Unix::CStreamEndOfFileException;
using QX_Unix::CStreamException;
using QX_Unix::CStreamTimeoutException;
using QX_Unix::CUnixException;
using Clock = std::chrono::steady_clock;

namespace {

using TestSupport::messagesOf;

// F_GETFD fails with -1 when the number names no open file, so this reports whether a descriptor
// number is in use without changing its flags.
bool isOpen(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) != -1;
}

// The constructor must throw before a stream exists; reaching FAIL means -1 was taken as a
// descriptor.
TEST(CDescriptorStreamTest, NegativeDescriptorIsIllegal) {
    try {
        CDescriptorStream stream(-1);
        FAIL() << "accepted -1";
    } catch (const CStreamException& exception) {
        EXPECT_EQ(exception.getMessage(), "Exception: Illegal file descriptor");
    }
}

// Each pipe end has a single direction, and the opposite call is refused with a direction message.
// ADD_FAILURE rather than FAIL lets both directions be checked in one run.
TEST(CDescriptorStreamTest, PipeEndsRefuseTheOtherDirectionWithoutTouchingData) {
    CPipe pipe;
    char byte = 'x';
    try {
        pipe.getWriteStream()->read(&byte, 1);
        ADD_FAILURE() << "read on the write end";
    } catch (const CStreamException& exception) {
        EXPECT_EQ(exception.getMessage(), "Exception: Descriptor does not allow reading");
    }
    try {
        pipe.getReadStream()->write(&byte, 1);
        ADD_FAILURE() << "write on the read end";
    } catch (const CStreamException& exception) {
        EXPECT_EQ(exception.getMessage(), "Exception: Descriptor does not allow writing");
    }
    // Nothing was written: the read end has no data.
    EXPECT_THROW(pipe.getReadStream()->read(&byte, 1, -1), CStreamTimeoutException);
}

// A read returns as soon as some bytes are there: one byte arrives in a 16-byte buffer and the
// count is 1, not 16. Once the only writer is closed, a read throws end of file instead of
// returning 0.
TEST(CDescriptorStreamTest, ReadReturnsWhatIsThereAndEndOfFileOnceTheWriterIsGone) {
    CPipe pipe;
    const char sent = 'z';
    EXPECT_EQ(pipe.getWriteStream()->write(&sent, 1), 1);
    char received[16] = {};
    EXPECT_EQ(pipe.getReadStream()->read(received, sizeof(received)), 1);
    EXPECT_EQ(received[0], 'z');

    pipe.getWriteStream()->close();
    try {
        pipe.getReadStream()->read(received, sizeof(received));
        FAIL() << "no end of file";
    } catch (const CStreamEndOfFileException& exception) {
        EXPECT_EQ(exception.getMessage(), "Exception: End of file reached");
    }
}

// Negative, large negative and sub-millisecond time-outs must each throw a time-out within two
// seconds, so none of them waits without limit. The message carries the descriptor and the
// time-out exactly as passed, in microseconds; for example, -5000000 becomes "timeout -5000000us".
TEST(CDescriptorStreamTest, ShortTimeOutsCheckOnceAndReportTheDescriptorAndTime) {
    CPipe pipe;
    CDescriptorStream* reader = pipe.getReadStream();
    const std::int64_t timeouts[] = {-1, -5000000, 1, 999, 1000};
    for (const std::int64_t timeout : timeouts) {
        SCOPED_TRACE(timeout);
        const auto before = Clock::now();
        try {
            reader->waitReady(CDescriptorStream::Input, timeout);
            ADD_FAILURE() << "an empty pipe was ready";
        } catch (const CStreamTimeoutException& exception) {
            EXPECT_EQ(exception.getMessage(), "Exception: Descriptor timeout FD " +
                                                  std::to_string(reader->getDescriptor()) + " timeout " +
                                                  std::to_string(timeout) + "us");
        }
        // A generous bound, so that a slow machine does not fail a check that only has to tell
        // "returned" from "blocked".
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    }
    // The stream stays usable after a time-out.
    const char byte = 'b';
    pipe.getWriteStream()->write(&byte, 1);
    char received = 0;
    // With a byte already queued, a read with time-out -1 succeeds, which shows the earlier
    // time-outs left the stream usable.
    EXPECT_EQ(reader->read(&received, 1, -1), 1);
}

// Time-out 0 means "no limit": waitReady must sleep until the writer thread supplies a byte.
TEST(CDescriptorStreamTest, ZeroTimeOutWaitsUntilReady) {
    struct Writer {
        CPipe pipe;
        // The struct is built in the test thread, so gettid here names the reader, which is the
        // thread the writer watches.
        pid_t readerId = ::gettid();
        // Set by the reader just before it enters waitReady; the writer spins until it sees it.
        std::atomic<bool> waiting{false};
        bool readerBlocked = false;
    } shared;
    CLightWeightThread writer([](CLightWeightThread*, void* argument) {
        Writer* state = static_cast<Writer*>(argument);
        while (!state->waiting) {
            std::this_thread::yield();
        }
        // Writes only once the reader sleeps in its wait, so that the wait is seen to end
        // on the byte and not to return at once.
        state->readerBlocked = TestSupport::waitUntilBlocked(state->readerId);
        const char byte = 'w';
        state->pipe.getWriteStream()->write(&byte, 1);
    });
    writer.start(&shared);
    // Raised only after the writer is started, right before the wait, so the writer's
    // waitUntilBlocked can only see the reader blocked inside waitReady.
    shared.waiting = true;
    shared.pipe.getReadStream()->waitReady(CDescriptorStream::Input, 0);
    char received = 0;
    EXPECT_EQ(shared.pipe.getReadStream()->read(&received, 1, -1), 1);
    EXPECT_EQ(received, 'w');
    writer.join();
    // readerBlocked is written by the writer before join returns, so reading it here is ordered.
    // True means the byte was written while the reader slept.
    EXPECT_TRUE(shared.readerBlocked);
}

// A global counter, because a signal handler gets no user argument; atomic, because the handler
// and the main thread both touch it.
std::atomic<int> interruptions{0};

void countInterruption(int) {
    ++interruptions;
}

// The handler is installed without SA_RESTART (see the flags below), so every SIGUSR1 that lands
// during the wait interrupts the underlying call, and the stream has to resume waiting on its own.
TEST(CDescriptorStreamTest, SignalsDuringTheWaitDoNotEndIt) {
    struct sigaction action = {};
    action.sa_handler = &countInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // poll is never restarted by the platform
    struct sigaction previous = {};
    // The previous action is kept so that it can be restored after the thread is joined.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    // handle and threadId are filled in by the thread itself before it sets started. The main
    // thread reads them only after it sees started become true.
    struct Waiter {
        CPipe pipe;
        pthread_t handle{};
        pid_t threadId = 0;
        std::atomic<bool> started{false};
        bool failed = false;
        std::string failure;
        char received = 0;
    } waiter;
    CLightWeightThread thread([](CLightWeightThread*, void* argument) {
        Waiter* state = static_cast<Waiter*>(argument);
        state->handle = pthread_self();
        state->threadId = ::gettid();
        state->started = true;
        try {
            // Time-out 0 waits without limit. Any exception is recorded instead of escaping the
            // thread function, and the main thread checks it after join.
            state->pipe.getReadStream()->read(&state->received, 1, 0);
        } catch (const CException& exception) {
            state->failed = true;
            state->failure = exception.getMessage();
        }
    });
    thread.start(&waiter);
    while (!waiter.started) {
        std::this_thread::yield();
    }
    // Interrupt the wait several times, each time once the waiter sleeps in it again.
    const int wanted = 5;
    // Each round waits until the waiter sleeps, signals that one thread, then spins until the
    // handler has run once, so that every signal hits a wait in progress. If the waiter is never
    // seen blocked, the loop stops with a failure instead of spinning.
    while (interruptions < wanted) {
        const int before = interruptions;
        if (!TestSupport::waitUntilBlocked(waiter.threadId)) {
            ADD_FAILURE() << "the reader never slept in its wait";
            break;
        }
        pthread_kill(waiter.handle, SIGUSR1);
        while (interruptions == before) {
            std::this_thread::yield();
        }
    }
    const char byte = 's';
    // The byte ends the waiter's wait; the thread is joined before the handler is restored so that
    // no signal sent above reaches the previous action.
    waiter.pipe.getWriteStream()->write(&byte, 1);
    thread.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_FALSE(waiter.failed) << waiter.failure;
    EXPECT_EQ(waiter.received, 's');
    EXPECT_GE(interruptions, wanted);
}

// A stream built on a raw pipe descriptor closes it on close(). dup2 then puts the write end under
// the same number. The second close must not close that number again, so the reused descriptor has
// to stay open.
TEST(CDescriptorStreamTest, SecondCloseLeavesAReusedDescriptorNumberAlone) {
    int descriptors[2];
    ASSERT_EQ(::pipe(descriptors), 0);
    CDescriptorStream stream(descriptors[0], CDescriptorStream::ReadOnly);
    stream.close();
    EXPECT_FALSE(isOpen(descriptors[0]));
    EXPECT_TRUE(stream.isClosed());
    // Another file now holds the closed number.
    const int reused = ::dup2(descriptors[1], descriptors[0]);
    ASSERT_EQ(reused, descriptors[0]);
    stream.close();
    EXPECT_TRUE(isOpen(reused));
    ::close(reused);
    ::close(descriptors[1]);
}

// Descriptor 0 is a real descriptor: a closed stream must not mistake it for its own.
TEST(CDescriptorStreamTest, ClosedStreamHoldsNoDescriptorAndDoesNotReadStandardInput) {
    // Standard input is redirected to a pipe holding five bytes, so any read of descriptor 0 would
    // find data. The saved copy lets it be restored afterwards.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const int savedStandardInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedStandardInput, 0);
    ASSERT_EQ(::dup2(input[0], STDIN_FILENO), STDIN_FILENO);
    ASSERT_EQ(::write(input[1], "stdin", 5), 5);

    CPipe pipe;
    CDescriptorStream* reader = pipe.getReadStream();
    reader->close();
    // A closed stream reports -1 instead of keeping its old number or turning into 0.
    EXPECT_EQ(reader->getDescriptor(), -1);
    char buffer[8] = {};
    try {
        // The read on the closed stream fails at the platform with EBADF for -1. The outer message
        // names fd -1 and appends the cause, and messagesOf lists the outer message first, then
        // the cause.
        reader->read(buffer, sizeof(buffer), 0);
        ADD_FAILURE() << "read from a closed stream returned data";
    } catch (const CStreamException& exception) {
        EXPECT_EQ(messagesOf(exception),
                  (std::vector<std::string>{
                      "Exception: Could not read data fd -1: Exception: read: Bad file descriptor",
                      "Exception: read: Bad file descriptor"}));
    }
    // Standard input still holds its bytes and is still open after the pipe is gone.
    EXPECT_EQ(::read(STDIN_FILENO, buffer, sizeof(buffer)), 5);

    ::dup2(savedStandardInput, STDIN_FILENO);
    ::close(savedStandardInput);
    ::close(input[0]);
    ::close(input[1]);
}

// Each case opens a descriptor on which one operation fails at the platform. Reading a directory
// yields "Is a directory" and the outer message names the fd; writing to /dev/null opened
// read-only yields "Bad file descriptor", and that outer message carries no fd.
TEST(CDescriptorStreamTest, PlatformFailuresOfReadAndWriteCarryTheirCause) {
    struct Case {
        const char* name;
        int (*open)();
        bool reading;
        std::vector<std::string> (*expected)(int descriptor);
    };
    const Case cases[] = {
        {"read of a directory", [] { return ::open("/", O_RDONLY | O_DIRECTORY); }, true,
         [](int descriptor) {
             return std::vector<std::string>{"Exception: Could not read data fd " +
                                                 std::to_string(descriptor) +
                                                 ": Exception: read: Is a directory",
                                             "Exception: read: Is a directory"};
         }},
        {"write to a file opened for reading", [] { return ::open("/dev/null", O_RDONLY); }, false,
         [](int) {
             return std::vector<std::string>{
                 "Exception: Could not write data: Exception: write: Bad file descriptor",
                 "Exception: write: Bad file descriptor"};
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const int descriptor = testCase.open();
        ASSERT_GE(descriptor, 0);
        CDescriptorStream stream(descriptor);
        char buffer[4] = {};
        try {
            if (testCase.reading) {
                // The one-second time-out leaves room for the readiness wait, so the failure seen
                // comes from read or write itself.
                stream.read(buffer, sizeof(buffer), 1000000);
            } else {
                stream.write(buffer, sizeof(buffer), 1000000);
            }
            ADD_FAILURE() << "no failure";
        } catch (const CStreamException& exception) {
            EXPECT_EQ(messagesOf(exception), testCase.expected(descriptor));
        }
        // A failed read or write reports the error but leaves the stream open.
        EXPECT_FALSE(stream.isClosed());
    }
}

// setNonBlocking must leave O_NONBLOCK set in the file status flags. On a closed stream the
// descriptor is -1, so fetching the flags fails; the CUnixException keeps EBADF and appends the
// platform text.
TEST(CDescriptorStreamTest, NonBlockingSwitchSetsTheFlagOrReportsWhyNot) {
    CPipe pipe;
    CDescriptorStream* reader = pipe.getReadStream();
    reader->setNonBlocking();
    EXPECT_NE(::fcntl(reader->getDescriptor(), F_GETFL) & O_NONBLOCK, 0);

    reader->close();
    try {
        reader->setNonBlocking();
        FAIL() << "closed stream switched";
    } catch (const CUnixException& exception) {
        EXPECT_EQ(exception.getMessage(),
                  "Exception: Unable to retrieve descriptor flags: Bad file descriptor");
        EXPECT_EQ(exception.getErrorNumber(), EBADF);
    }
}

// Each case makes one wrapper fail: an unsupported domain value (EAFNOSUPPORT), a bind on a pipe
// descriptor (ENOTSOCK), and a recvfrom on a non-blocking UDP socket with nothing queued (EAGAIN).
// Every wrapper must name itself in the message, keep errno and report "Unix Exception".
TEST(UnixCallsTest, FailingCallsNameTheCallAndKeepTheErrorNumber) {
    struct Case {
        const char* prefix;
        int expectedError;
        void (*call)();
    };
    const Case cases[] = {
        {"Exception: unixSocket: ", EAFNOSUPPORT, [] { QX_Unix::unixSocket(12345, SOCK_DGRAM, 0); }},
        {"Exception: unixBind: ", ENOTSOCK,
         [] {
             CPipe pipe;
             sockaddr_in address = {};
             address.sin_family = AF_INET;
             QX_Unix::unixBind(pipe.getReadStream()->getDescriptor(), reinterpret_cast<sockaddr*>(&address),
                               sizeof(address));
         }},
        {"Exception: unixRecvfrom: ", EAGAIN,
         [] {
             CSocketStream socket(QX_Unix::unixSocket(AF_INET, SOCK_DGRAM, 0), AF_INET, SOCK_DGRAM, 0);
             socket.setNonBlocking();
             char buffer[4];
             QX_Unix::unixRecvfrom(socket.getDescriptor(), buffer, sizeof(buffer), 0, nullptr, nullptr);
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.prefix);
        try {
            testCase.call();
            ADD_FAILURE() << "no failure";
        } catch (const CUnixException& exception) {
            // rfind with position 0 matches only at the start, so just the prefix is fixed and the
            // platform's error text after it is left free.
            EXPECT_EQ(exception.getMessage().rfind(testCase.prefix, 0), 0u) << exception.getMessage();
            EXPECT_EQ(exception.getErrorNumber(), testCase.expectedError);
            EXPECT_EQ(exception.getName(), "Unix Exception");
        }
    }
}

// The socket is bound to the loopback address with port 0, so the platform picks a port;
// getsockname writes that port back into address. The datagram is therefore sent to the socket
// itself, and the sender port seen on receipt equals its own.
TEST(CSocketStreamTest, DatagramRoundTripOverTheLoopbackAndCloseOnDestruction) {
    int descriptor;
    {
        CSocketStream socket(QX_Unix::unixSocket(AF_INET, SOCK_DGRAM, 0), AF_INET, SOCK_DGRAM, 0);
        descriptor = socket.getDescriptor();
        EXPECT_EQ(socket.getMode(), CDescriptorStream::ReadWrite);
        EXPECT_EQ(socket.getDomain(), AF_INET);
        EXPECT_EQ(socket.getType(), SOCK_DGRAM);
        EXPECT_EQ(socket.getProtocol(), 0);

        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        EXPECT_EQ(QX_Unix::unixBind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        socklen_t length = sizeof(address);
        EXPECT_EQ(QX_Unix::unixGetSockName(descriptor, reinterpret_cast<sockaddr*>(&address), &length), 0);
        ASSERT_NE(address.sin_port, 0);

        const std::string sent = "datagram";
        // Both waits use five-second limits, so a stalled socket throws a time-out instead of
        // hanging the test.
        socket.waitReady(CDescriptorStream::Output, 5000000);
        EXPECT_EQ(QX_Unix::unixSendto(descriptor, sent.data(), sent.size(), 0,
                                      reinterpret_cast<sockaddr*>(&address), sizeof(address)),
                  static_cast<ssize_t>(sent.size()));
        socket.waitReady(CDescriptorStream::Input, 5000000);
        char buffer[32] = {};
        sockaddr_in from = {};
        socklen_t fromLength = sizeof(from);
        const ssize_t received = QX_Unix::unixRecvfrom(descriptor, buffer, sizeof(buffer), 0,
                                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A failed recvfrom returns -1. The guard keeps that from turning into a huge size_t
        // length, so the comparison just fails.
        EXPECT_EQ(std::string(buffer, received > 0 ? static_cast<std::size_t>(received) : 0), sent);
        EXPECT_EQ(from.sin_port, address.sin_port);
    }
    // The socket went out of scope, so its destructor must have closed the descriptor.
    EXPECT_FALSE(isOpen(descriptor));
}

// getTimeOfDay returns 0 and fills in the seconds; the fixed lower bound only checks that the
// value is plausible, not exact.
TEST(UnixCallsTest, TimeOfDayReadsTheWallClock) {
    struct timeval now = {};
    EXPECT_EQ(QX_Unix::getTimeOfDay(&now), 0);
    EXPECT_GT(now.tv_sec, 1600000000);
}

} // namespace
