#pragma once

#include "Platform/CEventLoop.h"
#include "Platform/CMessageBridge.h"
#include "Platform/CTLSClientStream.h"
#include "ThreadServices/CRunLoopService.h"

#include <atomic>
#include <map>
#include <memory>
#include <utility>

namespace QX_Thread {
class CLightWeightThread;
}

// The run-loop service whose worker runs an event loop on which the service's streams are
// scheduled. A feeder thread pops the input queue and hands the messages over through a bridge
// that the loop watches, every message queued at that moment in one hand-over, so every
// message, every stream callback and every action of the service run one after the other on
// the worker, in queue order.
class CCFRunLoopService : public CRunLoopService {
public:
    // A stream side watched through watchDescriptor: kind 0 the read side, kind 1 the write
    // side of the stream, with the events to deliver. The stream is not owned.
    class CCFWatchedDescriptor : public CRunLoopService::CWatchedDescriptor {
    public:
        CCFWatchedDescriptor(int kind, unsigned eventMask, Platform::CTLSClientStream* stream);
        int getKind() const override { return kind; }
        unsigned getEventMask() const { return eventMask; }
        Platform::CTLSClientStream* getStream() const { return stream; }

    private:
        int kind;
        unsigned eventMask;
        Platform::CTLSClientStream* stream;
    };

    // The subclass defines the input queue.
    explicit CCFRunLoopService(const char* name);
    // Clears the watched-stream table. The service must have been stopped.
    ~CCFRunLoopService() override;

    // Stops the loop, terminates the queue and joins the worker and the feeder. A message the
    // feeder had handed over but the loop never took is deleted.
    void stop() override;

    void watchDescriptor(const CWatchedDescriptor* descriptor) override;
    void unwatchDescriptor(const CWatchedDescriptor* descriptor) override;

protected:
    void runLoop(QX_Thread::CLightWeightThread* thread) override;

    // The worker's loop, for the streams the subclass creates. Exists from construction.
    Platform::CEventLoop& getEventLoop() { return *eventLoop; }
    // True once the worker has entered its loop.
    bool isLoopRunning() const { return loopRunning.load(); }

    // Sets the client of one side of a stream (the events to deliver and the callback, which
    // runs on the worker). Called on the worker once its loop runs. A null stream throws
    // QX_Common::CNotSupportedException "Stream does not support asynchronous operations".
    void scheduleReadStream(Platform::CTLSClientStream* stream, unsigned eventMask,
                            Platform::CTLSClientStream::CClient callback);
    void scheduleWriteStream(Platform::CTLSClientStream* stream, unsigned eventMask,
                             Platform::CTLSClientStream::CClient callback);
    // Clears the side's client: it delivers no more events.
    void unscheduleReadStream(Platform::CTLSClientStream* stream);
    void unscheduleWriteStream(Platform::CTLSClientStream* stream);

    // Builds the message bridge and starts the feeder; on the worker.
    void installInputQueueBridge();
    // The bridge's receiver: one message, dispatched on the worker.
    void onInputQueueReadable(void* item);
    // On the worker, after every message of one hand-over has been dispatched: work that is
    // cheaper done once for the lot (writing what the messages queued) is done here.
    virtual void onInputBatchServed();
    // On the worker: true while the messages of one hand-over are being dispatched, until
    // onInputBatchServed() runs.
    bool isServingBatch() const { return servingBatch; }
    static void inputQueueFeeder(QX_Thread::CLightWeightThread* thread, void* service);

private:
    using CWatchKey = std::pair<const Platform::CTLSClientStream*, int>;

    const CCFWatchedDescriptor* requireWatchedDescriptor(const CWatchedDescriptor* descriptor) const;
    void unscheduleWatchedStreams();

    std::unique_ptr<Platform::CEventLoop> eventLoop;
    std::atomic<bool> loopRunning;
    // Streams registered through watchDescriptor, by stream and side; on the worker only.
    std::map<CWatchKey, const CCFWatchedDescriptor*> watchedStreams;
    std::unique_ptr<QX_Thread::CLightWeightThread> feederThread;
    std::unique_ptr<Platform::CMessageBridge> bridge;
    bool servingBatch = false;
};
