#pragma once

#include "QXThreads/CTimeStamp.h"
#include "ThreadServices/CRunLoopService.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <poll.h>
#include <string>

namespace QX_Unix {
class CPipe;
}

// The run-loop service whose event loop is a poll over plain file descriptors. Its worker
// waits in poll on up to 10240 descriptors, each registered with a handler; entry 0 is always
// the read end of a pipe through which a feeder thread ("<name>_queue") hands over the input
// queue's messages, one pointer at a time. Messages and descriptor events are handled on the
// worker, one after the other.
//
// The worker sleeps until a descriptor or the pipe wakes it: actions scheduled for later
// arrive through the pipe as messages when they fall due, and a stop ends the queue, whose
// feeder then writes a null pointer that ends the loop. Only without a feeder (no input queue,
// or its pipe lost) does the worker look at the running flag every 100 ms.
//
// Descriptors are watched and unwatched on the worker (from a handler, a message or action,
// or the thread hooks) or before the service starts.
class CUnixRunLoopService : public CRunLoopService {
public:
    typedef void (*DescriptorHandler)(int32_t descriptor, int16_t events, void* context);

    static constexpr int CAPACITY = 10240;
    static constexpr int POLL_TIMEOUT_MILLISECONDS = 100;

    // The kinds under which the worker's statistics keep descriptor handling times.
    static const char* const STATS_READ_PROCESSING;
    static const char* const STATS_READ_WRITE_PROCESSING;
    static const char* const STATS_WRITE_PROCESSING;
    static const char* const STATS_OTHER_PROCESSING;

    explicit CUnixRunLoopService(const char* name);
    // Deletes the messages still in the pipe. The service must have been stopped.
    ~CUnixRunLoopService() override;

    // A descriptor already watched gets the new handler, context and events in place;
    // a new one takes the next entry, or throws QX_Common::CIllegalStateException "New
    // connection exceeds allocation count" when all entries are in use (free ones included
    // until the loop removes them).
    void watchUnixDescriptor(int32_t descriptor, int16_t events, DescriptorHandler handler, void* context);
    // Throws QX_Common::CArgumentException "File descriptor not registered" for a descriptor
    // that is not watched. The entry leaves the set at the top of the next loop iteration.
    void unwatchUnixDescriptor(int32_t descriptor);

    // Descriptors are watched with watchUnixDescriptor; these do nothing.
    void watchDescriptor(const CWatchedDescriptor* descriptor) override;
    void unwatchDescriptor(const CWatchedDescriptor* descriptor) override;

    // The names of the set poll bits, each followed by a blank, in a fixed order.
    static std::string describeEvents(int events);

    // The poll set as the loop will hand it to poll, free entries included.
    int getPollEntryCount() const { return entryCount; }
    const pollfd& getPollEntry(int index) const { return entries[index]; }
    bool isPollEntryFree(int index) const { return freeEntries[index]; }

protected:
    void onThreadStart(QX_Thread::CLightWeightThread* thread) override;
    void onThreadStop(QX_Thread::CLightWeightThread* thread) override;
    void runLoop(QX_Thread::CLightWeightThread* thread) override;

    void dispatchDescriptorEvents(int32_t descriptor, int16_t events);
    // The pipe through which the feeder hands messages to the loop.
    QX_Unix::CPipe* getInputPipe() const { return inputPipe.get(); }

private:
    struct CDescriptorEntry {
        DescriptorHandler handler;
        void* context;
        int16_t events;
    };

    void startInputQueueFeeder();
    static void inputQueueFeeder(QX_Thread::CLightWeightThread* thread, void* service);
    void writeMessagePointer(CServiceMessage* message);
    void writeEndOfQueue();
    void readInputQueuePipe(int16_t events);
    void closeInputQueuePipe();
    void removeFreeEntries();
    // How long poll may wait: for ever while the feeder can wake the loop.
    int pollTimeout() const;
    void handleDescriptorEvents(int index);
    enum class PipeRead { Message, Partial, Empty, EndOfFile };
    // Reads what the pipe offers towards the next whole pointer; the message once it is whole.
    PipeRead readMessagePointer(CServiceMessage*& message);

    std::map<int32_t, CDescriptorEntry> descriptors;
    std::unique_ptr<pollfd[]> entries;
    std::unique_ptr<bool[]> freeEntries;
    int entryCount;
    int capacity;
    std::unique_ptr<QX_Thread::CLightWeightThread> feeder;
    std::unique_ptr<QX_Unix::CPipe> inputPipe;
    QX_Unix::CTimeStamp lastPollTime;
    // A pointer arrives whole or in parts; the parts wait here.
    unsigned char pendingPointer[sizeof(void*)];
    size_t pendingCount;
    // The feeder's null pointer has arrived: the input queue ended, and the loop with it.
    bool queueEnded;
    // The feeder ended while the service runs: nothing wakes the loop for a stop.
    std::atomic<bool> feederLost;
};
