#pragma once

#include "ThreadServices/CSymmetricService.h"

// A symmetric service with one worker that does not block in the queue's pop: it waits in
// an event loop that serves the input queue and the service's descriptors or streams
// together. A feeder thread blocks in the pop instead and hands each message to the loop
// through a channel the loop watches, so messages and descriptor events are handled one
// after the other on the worker. The concrete loops are in the subclasses.
class CRunLoopService : public CSymmetricService {
public:
    // Kinds of watched descriptors.
    static constexpr int KIND_READ_STREAM = 0;
    static constexpr int KIND_WRITE_STREAM = 1;

    // The base of a watched descriptor of a concrete loop.
    class CWatchedDescriptor {
    public:
        static constexpr int KIND_READ_STREAM = CRunLoopService::KIND_READ_STREAM;
        static constexpr int KIND_WRITE_STREAM = CRunLoopService::KIND_WRITE_STREAM;

        virtual ~CWatchedDescriptor();
        // KIND_READ_STREAM, KIND_WRITE_STREAM, or another value that names no stream.
        virtual int getKind() const = 0;
    };

    explicit CRunLoopService(const char* name);
    ~CRunLoopService() override;

    virtual void watchDescriptor(const CWatchedDescriptor* descriptor) = 0;
    virtual void unwatchDescriptor(const CWatchedDescriptor* descriptor) = 0;

protected:
    // Every concrete loop replaces it: throws QX_Common::CNotSupportedException.
    void runLoop(QX_Thread::CLightWeightThread* thread) override;
};
