#include "ThreadServices/CUnixRunLoopService.h"

#include "QXThreads/CArgumentException.h"
#include "QXThreads/CIllegalStateException.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CPipe.h"
#include "QXThreads/CStreamEndOfFileException.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "QXThreads/CUnixException.h"
#include "ThreadServices/CServiceMessage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace {

const char readProcessingText[] = "FDEventReadProcessing";
const char readWriteProcessingText[] = "FDEventReadWriteProcessing";
const char writeProcessingText[] = "FDEventWriteProcessing";
const char otherProcessingText[] = "FDEventOtherProcessing";

// The poll set and the descriptor table change together; a table entry without its poll
// entry is a programming error.
void assertFound(bool found) {
    if (!found) {
        std::fprintf(stderr, "Assertion failed: (found), file ThreadServices/CUnixRunLoopService.cpp\n");
        std::fflush(stderr);
        std::abort();
    }
}

} // namespace

const char* const CUnixRunLoopService::STATS_READ_PROCESSING = readProcessingText;
const char* const CUnixRunLoopService::STATS_READ_WRITE_PROCESSING = readWriteProcessingText;
const char* const CUnixRunLoopService::STATS_WRITE_PROCESSING = writeProcessingText;
const char* const CUnixRunLoopService::STATS_OTHER_PROCESSING = otherProcessingText;

CUnixRunLoopService::CUnixRunLoopService(const char* name)
    : CRunLoopService(name), entries(new pollfd[CAPACITY]()), freeEntries(new bool[CAPACITY]()),
      entryCount(0), capacity(CAPACITY), inputPipe(new QX_Unix::CPipe()), pendingCount(0),
      queueEnded(false), feederLost(false) {
    watchUnixDescriptor(inputPipe->getReadStream()->getDescriptor(), POLLIN, nullptr, nullptr);
}

CUnixRunLoopService::~CUnixRunLoopService() {
    feeder.reset();
    // Messages the feeder had handed over but the loop never served.
    try {
        inputPipe->getReadStream()->setNonBlocking();
        CServiceMessage* message = nullptr;
        PipeRead result;
        while ((result = readMessagePointer(message)) == PipeRead::Message || result == PipeRead::Partial) {
            if (result == PipeRead::Message) {
                // The feeder's end-of-queue mark is a null pointer: deleting it does nothing.
                delete message;
            }
        }
    } catch (const QX_Common::CException&) {
        // Nothing more can be read; what is left is lost with the pipe.
    }
    inputPipe.reset();
}

void CUnixRunLoopService::watchDescriptor(const CWatchedDescriptor* descriptor) {}

void CUnixRunLoopService::unwatchDescriptor(const CWatchedDescriptor* descriptor) {}

void CUnixRunLoopService::watchUnixDescriptor(int32_t descriptor, int16_t events, DescriptorHandler handler,
                                              void* context) {
    auto existing = descriptors.find(descriptor);
    if (existing != descriptors.end()) {
        existing->second = CDescriptorEntry{handler, context, events};
        bool found = false;
        for (int index = 0; index < entryCount && !found; ++index) {
            if (entries[index].fd == descriptor && !freeEntries[index]) {
                entries[index].events = events;
                entries[index].revents = 0;
                found = true;
            }
        }
        assertFound(found);
        return;
    }
    if (entryCount >= capacity) {
        throw QX_Common::CIllegalStateException("New connection exceeds allocation count");
    }
    entries[entryCount].fd = descriptor;
    entries[entryCount].events = events;
    entries[entryCount].revents = 0;
    freeEntries[entryCount] = false;
    ++entryCount;
    descriptors[descriptor] = CDescriptorEntry{handler, context, events};
}

void CUnixRunLoopService::unwatchUnixDescriptor(int32_t descriptor) {
    auto existing = descriptors.find(descriptor);
    if (existing == descriptors.end()) {
        throw QX_Common::CArgumentException("File descriptor not registered", std::to_string(descriptor));
    }
    // Marked, not removed: the loop may be walking the set right now.
    for (int index = 0; index < entryCount; ++index) {
        if (entries[index].fd == descriptor && !freeEntries[index]) {
            freeEntries[index] = true;
            break;
        }
    }
    descriptors.erase(existing);
}

void CUnixRunLoopService::removeFreeEntries() {
    int kept = 0;
    for (int index = 0; index < entryCount; ++index) {
        if (freeEntries[index]) {
            continue;
        }
        entries[kept] = entries[index];
        entries[kept].revents = 0;
        freeEntries[kept] = false;
        ++kept;
    }
    entryCount = kept;
}

void CUnixRunLoopService::onThreadStart(QX_Thread::CLightWeightThread* thread) {
    if (hasInputQueue()) {
        startInputQueueFeeder();
    }
    CRunLoopService::onThreadStart(thread);
}

void CUnixRunLoopService::onThreadStop(QX_Thread::CLightWeightThread* thread) {
    CRunLoopService::onThreadStop(thread);
    if (feeder != nullptr) {
        feeder->join();
    }
}

void CUnixRunLoopService::startInputQueueFeeder() {
    feeder.reset(new QX_Thread::CLightWeightThread(&CUnixRunLoopService::inputQueueFeeder));
    feeder->start(this);
}

void CUnixRunLoopService::inputQueueFeeder(QX_Thread::CLightWeightThread* thread, void* argument) {
    CUnixRunLoopService* service = static_cast<CUnixRunLoopService*>(argument);
    thread->setName(std::string(service->getServiceName()) + "_queue");
    while (true) {
        CServiceMessage* message;
        try {
            message = service->popMessage();
        } catch (const QX_Thread::CThreadTerminatingException&) {
            service->log(2, "Input queue thread terminating on request");
            service->writeEndOfQueue();
            return;
        } catch (const QX_Common::CException& exception) {
            service->log(2, "Terminating on exception: " + exception.getMessage());
            // The service still runs without its messages: the loop goes back to looking at
            // the running flag.
            service->feederLost.store(true);
            service->writeEndOfQueue();
            return;
        }
        try {
            service->writeMessagePointer(message);
        } catch (const QX_Common::CException& exception) {
            // The pipe is gone: nothing more can reach the loop.
            service->feederLost.store(true);
            service->log(4, "Unable to write to queue buffer: " + exception.getMessage());
            delete message;
            return;
        }
    }
}

void CUnixRunLoopService::writeMessagePointer(CServiceMessage* message) {
    // A pointer is only of use whole: a short write is continued, never dropped.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&message);
    size_t written = 0;
    while (written < sizeof(message)) {
        written += static_cast<size_t>(
            inputPipe->getWriteStream()->write(bytes + written, sizeof(message) - written));
    }
}

void CUnixRunLoopService::writeEndOfQueue() {
    // The loop waits without a time-out: the null pointer wakes it to end. A pipe already
    // gone leaves the loop looking at the running flag on its own.
    try {
        writeMessagePointer(nullptr);
    } catch (const QX_Common::CException&) {
    }
}

CUnixRunLoopService::PipeRead CUnixRunLoopService::readMessagePointer(CServiceMessage*& message) {
    ssize_t count;
    do {
        count = ::read(inputPipe->getReadStream()->getDescriptor(), pendingPointer + pendingCount,
                       sizeof(pendingPointer) - pendingCount);
    } while (count < 0 && errno == EINTR);
    if (count == 0) {
        return PipeRead::EndOfFile;
    }
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return PipeRead::Empty;
        }
        throw QX_Unix::CUnixException("read", errno);
    }
    pendingCount += static_cast<size_t>(count);
    if (pendingCount < sizeof(pendingPointer)) {
        return PipeRead::Partial;
    }
    pendingCount = 0;
    std::memcpy(&message, pendingPointer, sizeof(message));
    return PipeRead::Message;
}

void CUnixRunLoopService::closeInputQueuePipe() {
    log(4, "Input queue pipe closed");
    // Poll ignores a negative descriptor: a closed pipe would otherwise report its hang-up
    // on every turn. The loop goes on serving descriptors until the service stops.
    entries[0].fd = -1;
    entries[0].events = 0;
}

void CUnixRunLoopService::readInputQueuePipe(int16_t events) {
    if ((events & POLLIN) == 0) {
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            closeInputQueuePipe();
        }
        return;
    }
    CServiceMessage* message = nullptr;
    PipeRead result;
    try {
        result = readMessagePointer(message);
    } catch (const QX_Common::CException& exception) {
        log(4, "Unable to read input queue: " + exception.getMessage());
        return;
    }
    if (result == PipeRead::EndOfFile) {
        closeInputQueuePipe();
        return;
    }
    if (result != PipeRead::Message) {
        return;
    }
    if (message == nullptr) {
        queueEnded = !feederLost.load();
        return;
    }
    dispatchMeasured(message);
}

void CUnixRunLoopService::dispatchDescriptorEvents(int32_t descriptor, int16_t events) {
    auto entry = descriptors.find(descriptor);
    if (entry == descriptors.end()) {
        log(2, "Received poll event on unregistered fd " + std::to_string(descriptor));
        return;
    }
    if (entry->second.handler != nullptr) {
        entry->second.handler(descriptor, events, entry->second.context);
    }
}

void CUnixRunLoopService::handleDescriptorEvents(int index) {
    int16_t returned = entries[index].revents;
    int16_t requested = entries[index].events;
    int32_t descriptor = entries[index].fd;
    bool unwatched = freeEntries[index];
    QX_Unix::CTimeStamp start;
    // A failing handler costs its own event, not the loop.
    try {
        if (unwatched) {
            log(2, "Received poll event on unregistered fd " + std::to_string(descriptor));
        } else {
            dispatchDescriptorEvents(descriptor, returned);
        }
    } catch (const QX_Common::CException& exception) {
        log(2, "Received exception " + exception.getMessage());
    } catch (const std::exception& exception) {
        log(2, std::string("Received exception ") + exception.what());
    }
    const char* kind;
    if ((returned & POLLIN) != 0 && (requested & POLLOUT) == 0) {
        kind = STATS_READ_PROCESSING;
    } else if ((returned & POLLOUT) != 0 && (requested & POLLIN) != 0) {
        kind = STATS_READ_WRITE_PROCESSING;
    } else if ((returned & POLLOUT) != 0) {
        kind = STATS_WRITE_PROCESSING;
    } else {
        kind = STATS_OTHER_PROCESSING;
    }
    addSample(kind, microsecondsSince(start));
}

int CUnixRunLoopService::pollTimeout() const {
    const bool feederWakes = feeder != nullptr && !feederLost.load() && entries[0].fd >= 0;
    return feederWakes ? -1 : POLL_TIMEOUT_MILLISECONDS;
}

void CUnixRunLoopService::runLoop(QX_Thread::CLightWeightThread* thread) {
    // Stop ends the queue before it clears the flag: whichever the worker sees first, it ends
    // for the same reason.
    while (isRunning() && !queueEnded) {
        removeFreeEntries();
        lastPollTime.setNow();
        int result = ::poll(entries.get(), static_cast<nfds_t>(entryCount), pollTimeout());
        if (result < 0) {
            int error = errno;
            if (error == EINTR) {
                log(2, "Main poll syscall interrupted");
                continue;
            }
            throw QX_Unix::CUnixException("Unable to perform poll", error);
        }
        if (result == 0) {
            continue;
        }
        addWaitTime(microsecondsSince(lastPollTime));
        if (entries[0].revents != 0) {
            readInputQueuePipe(entries[0].revents);
            if (queueEnded) {
                break;
            }
        }
        // Handlers may add entries while this runs; those have no events yet.
        for (int index = 1; index < entryCount; ++index) {
            if (entries[index].revents != 0) {
                handleDescriptorEvents(index);
            }
        }
    }
    log(2, "Terminating on request");
}

std::string CUnixRunLoopService::describeEvents(int events) {
    static const struct {
        int bit;
        const char* name;
    } names[] = {
        {POLLERR, "FDEventError "},       {POLLHUP, "FDEventHUP "},
        {POLLIN, "FDEventRead "},         {POLLNVAL, "FDEventInvalid "},
        {POLLOUT, "FDEventWrite "},       {POLLPRI, "FDEventReadPriority "},
        {POLLRDBAND, "FDEventReadBand "}, {POLLRDNORM, "FDEventReadNormal "},
        {POLLWRBAND, "FDEvenWriteBand "}, {POLLWRNORM, "FDEventWriteNormal "},
    };
    std::string text;
    for (const auto& name : names) {
        if ((events & name.bit) != 0) {
            text += name.name;
        }
    }
    return text;
}
