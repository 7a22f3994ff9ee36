#include "ThreadServices/CCFRunLoopService.h"

#include "QXThreads/CArgumentException.h"
#include "QXThreads/CException.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CNotSupportedException.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "ThreadServices/CServiceMessage.h"
#include "ThreadServices/CServiceQueue.h"

#include <stdexcept>
#include <deque>
#include <typeinfo>
#include <vector>

namespace {

// How long one turn of the worker's loop may wait before it looks again.
const int LOOP_SLICE_MILLISECONDS = 10000;

const char* const NO_ASYNCHRONOUS_SUPPORT = "Stream does not support asynchronous operations";

} // namespace

CCFRunLoopService::CCFWatchedDescriptor::CCFWatchedDescriptor(int kind, unsigned eventMask,
                                                              Platform::CTLSClientStream* stream)
    : kind(kind), eventMask(eventMask), stream(stream) {}

CCFRunLoopService::CCFRunLoopService(const char* name)
    : CRunLoopService(name), eventLoop(std::make_unique<Platform::CEventLoop>()), loopRunning(false) {}

CCFRunLoopService::~CCFRunLoopService() {
    watchedStreams.clear();
}

void CCFRunLoopService::runLoop(QX_Thread::CLightWeightThread* thread) {
    loopRunning.store(true);
    if (hasInputQueue()) {
        installInputQueueBridge();
    }
    for (;;) {
        Platform::CEventLoop::ERunResult result;
        try {
            result = eventLoop->runOnce(LOOP_SLICE_MILLISECONDS);
        } catch (const QX_Common::CException& exception) {
            // A callback's failure ends that callback, not the loop every connection shares.
            log(4, "Received exception " + exception.getMessage());
            continue;
        } catch (const std::exception& exception) {
            log(4, std::string("Received exception ") + exception.what());
            continue;
        }
        if (result == Platform::CEventLoop::ERunResult::Stopped ||
            result == Platform::CEventLoop::ERunResult::Finished) {
            break;
        }
    }
    // Watched streams deliver nothing once the loop has ended; done here, on the thread that
    // owns them, rather than by the stopping thread while the worker may still be running.
    unscheduleWatchedStreams();
}

void CCFRunLoopService::stop() {
    eventLoop->stop();
    CRunLoopService::stop();
    // The feeder may be waiting to hand over a message that the stopped loop will never take.
    if (bridge) {
        bridge->close();
    }
    if (feederThread) {
        feederThread->join();
        feederThread.reset();
    }
    if (bridge) {
        while (void* leftover = bridge->takeLeftover()) {
            delete static_cast<CServiceMessage*>(leftover);
        }
        bridge.reset();
    }
}

void CCFRunLoopService::installInputQueueBridge() {
    bridge = std::make_unique<Platform::CMessageBridge>(
        *eventLoop,
        [this](void* item) {
            servingBatch = true;
            onInputQueueReadable(item);
        },
        [this] {
            servingBatch = false;
            onInputBatchServed();
        });
    feederThread = std::make_unique<QX_Thread::CLightWeightThread>(&CCFRunLoopService::inputQueueFeeder);
    feederThread->start(this);
}

void CCFRunLoopService::onInputQueueReadable(void* item) {
    dispatchMessage(static_cast<CServiceMessage*>(item));
}

void CCFRunLoopService::onInputBatchServed() {}

void CCFRunLoopService::inputQueueFeeder(QX_Thread::CLightWeightThread* thread, void* argument) {
    auto* service = static_cast<CCFRunLoopService*>(argument);
    // Every message queued by the time the feeder looks goes over in one hand-over, so that
    // a burst costs the loop one wake-up rather than one per message.
    std::deque<CServiceMessage*> popped;
    std::vector<void*> batch;
    for (;;) {
        try {
            service->getInputQueue()->popAll(popped);
        } catch (const QX_Thread::CThreadTerminatingException&) {
            service->log(2, "Terminating on request");
            service->eventLoop->stop();
            return;
        }
        batch.assign(popped.begin(), popped.end());
        popped.clear();
        if (!service->bridge->writeBatch(batch)) {
            // The service is stopping: the messages will never be served, so they are not kept.
            for (void* message : batch) {
                delete static_cast<CServiceMessage*>(message);
            }
            batch.clear();
        }
    }
}

void CCFRunLoopService::scheduleReadStream(Platform::CTLSClientStream* stream, unsigned eventMask,
                                           Platform::CTLSClientStream::CClient callback) {
    if (stream == nullptr) {
        throw QX_Common::CNotSupportedException(NO_ASYNCHRONOUS_SUPPORT, "readStream");
    }
    stream->setReadClient(eventMask, std::move(callback));
}

void CCFRunLoopService::scheduleWriteStream(Platform::CTLSClientStream* stream, unsigned eventMask,
                                            Platform::CTLSClientStream::CClient callback) {
    if (stream == nullptr) {
        throw QX_Common::CNotSupportedException(NO_ASYNCHRONOUS_SUPPORT, "writeStream");
    }
    stream->setWriteClient(eventMask, std::move(callback));
}

void CCFRunLoopService::unscheduleReadStream(Platform::CTLSClientStream* stream) {
    if (stream == nullptr) {
        throw QX_Common::CNotSupportedException(NO_ASYNCHRONOUS_SUPPORT, "readStream");
    }
    stream->setReadClient(0, nullptr);
}

void CCFRunLoopService::unscheduleWriteStream(Platform::CTLSClientStream* stream) {
    if (stream == nullptr) {
        throw QX_Common::CNotSupportedException(NO_ASYNCHRONOUS_SUPPORT, "writeStream");
    }
    stream->setWriteClient(0, nullptr);
}

const CCFRunLoopService::CCFWatchedDescriptor*
CCFRunLoopService::requireWatchedDescriptor(const CWatchedDescriptor* descriptor) const {
    const auto* watched = dynamic_cast<const CCFWatchedDescriptor*>(descriptor);
    if (watched == nullptr) {
        throw QX_Common::CArgumentException(std::string("Descriptor is not of type ") +
                                                typeid(const CCFWatchedDescriptor*).name(),
                                            typeid(const CWatchedDescriptor*).name());
    }
    return watched;
}

void CCFRunLoopService::watchDescriptor(const CWatchedDescriptor* descriptor) {
    const CCFWatchedDescriptor* watched = requireWatchedDescriptor(descriptor);
    CWatchKey key(watched->getStream(), watched->getKind());
    if (watched->getKind() == CWatchedDescriptor::KIND_WRITE_STREAM) {
        if (watchedStreams.count(key) != 0) {
            throw QX_Common::CArgumentException("Write stream descriptor already registered", "write");
        }
        // Write events of a watched stream need no handling.
        scheduleWriteStream(watched->getStream(), watched->getEventMask(),
                            [](Platform::CTLSClientStream&, Platform::CTLSClientStream::EEvent) {});
    } else if (watched->getKind() == CWatchedDescriptor::KIND_READ_STREAM) {
        if (watchedStreams.count(key) != 0) {
            throw QX_Common::CArgumentException("Read stream descriptor already registered", "read");
        }
        scheduleReadStream(
            watched->getStream(), watched->getEventMask(),
            [this](Platform::CTLSClientStream& stream, Platform::CTLSClientStream::EEvent) {
                if (watchedStreams.count(CWatchKey(&stream, CWatchedDescriptor::KIND_READ_STREAM)) == 0) {
                    log(2, "Received read event on unknown stream");
                }
            });
    } else {
        return;
    }
    watchedStreams[key] = watched;
}

void CCFRunLoopService::unwatchDescriptor(const CWatchedDescriptor* descriptor) {
    const CCFWatchedDescriptor* watched = requireWatchedDescriptor(descriptor);
    CWatchKey key(watched->getStream(), watched->getKind());
    if (watched->getKind() == CWatchedDescriptor::KIND_READ_STREAM) {
        if (watchedStreams.count(key) == 0) {
            throw QX_Common::CArgumentException("Read stream descriptor not registered", "read");
        }
        unscheduleReadStream(watched->getStream());
    } else if (watched->getKind() == CWatchedDescriptor::KIND_WRITE_STREAM) {
        if (watchedStreams.count(key) == 0) {
            throw QX_Common::CArgumentException("Write stream descriptor not registered", "write");
        }
        unscheduleWriteStream(watched->getStream());
    } else {
        return;
    }
    watchedStreams.erase(key);
}

void CCFRunLoopService::unscheduleWatchedStreams() {
    for (auto& entry : watchedStreams) {
        Platform::CTLSClientStream* stream = entry.second->getStream();
        if (entry.first.second == CWatchedDescriptor::KIND_READ_STREAM) {
            stream->setReadClient(0, nullptr);
        } else {
            stream->setWriteClient(0, nullptr);
        }
    }
}
