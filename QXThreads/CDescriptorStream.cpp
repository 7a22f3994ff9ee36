#include "QXThreads/CDescriptorStream.h"

#include "QXThreads/CStreamEndOfFileException.h"
#include "QXThreads/CStreamException.h"
#include "QXThreads/CStreamTimeoutException.h"
#include "QXThreads/CUnixException.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace QX_Unix {

CDescriptorStream::CDescriptorStream(int descriptor) : CDescriptorStream(descriptor, ReadWrite) {}

CDescriptorStream::CDescriptorStream(int descriptor, int mode)
    : closed(false), mode(mode), descriptor(descriptor) {
    if (descriptor < 0) {
        throw CStreamException("Illegal file descriptor");
    }
}

CDescriptorStream::~CDescriptorStream() {
    close();
}

void CDescriptorStream::close() {
    if (!closed) {
        // Linux releases the descriptor even when close reports an error, so there is
        // nothing to retry.
        ::close(descriptor);
    }
    closed = true;
    descriptor = noDescriptor;
}

void CDescriptorStream::setNonBlocking() {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags == -1) {
        throw CUnixException("Unable to retrieve descriptor flags", errno);
    }
    if (::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == -1) {
        throw CUnixException("Unable to set descriptor flags", errno);
    }
}

void CDescriptorStream::waitReady(int direction, std::int64_t timeoutMicroseconds) {
    int pollTimeout;
    if (timeoutMicroseconds == 0) {
        pollTimeout = -1;
    } else if (timeoutMicroseconds < 0) {
        pollTimeout = 0;
    } else {
        const std::int64_t milliseconds = timeoutMicroseconds / 1000;
        pollTimeout = milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
    }
    if (descriptor < 0) {
        // poll skips negative descriptors and would wait out the whole time-out, without
        // limit for 0. Report the stream ready, as poll does for any invalid descriptor;
        // the read or write that follows fails with the platform's error.
        return;
    }
    struct pollfd entry = {};
    entry.fd = descriptor;
    entry.events = direction == Input ? POLLIN : POLLOUT;
    for (;;) {
        const int result = ::poll(&entry, 1, pollTimeout);
        if (result < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            const CUnixException cause("poll", error);
            throw CStreamException("Could not poll: " + cause.getMessage(), cause);
        }
        if (result == 0) {
            throw CStreamTimeoutException("Descriptor timeout FD " + std::to_string(descriptor) +
                                          " timeout " + std::to_string(timeoutMicroseconds) + "us");
        }
        return;
    }
}

ssize_t CDescriptorStream::read(void* buffer, size_t size) {
    return read(buffer, size, 0);
}

ssize_t CDescriptorStream::read(void* buffer, size_t size, std::int64_t timeoutMicroseconds) {
    if (mode == WriteOnly) {
        throw CStreamException("Descriptor does not allow reading");
    }
    waitReady(Input, timeoutMicroseconds);
    const ssize_t count = ::read(descriptor, buffer, size);
    if (count < 0) {
        const CUnixException cause("read", errno);
        throw CStreamException(
            "Could not read data fd " + std::to_string(descriptor) + ": " + cause.getMessage(), cause);
    }
    if (count == 0) {
        throw CStreamEndOfFileException("End of file reached");
    }
    return count;
}

ssize_t CDescriptorStream::write(const void* data, size_t size) {
    return write(data, size, 0);
}

ssize_t CDescriptorStream::write(const void* data, size_t size, std::int64_t timeoutMicroseconds) {
    if (mode == ReadOnly) {
        throw CStreamException("Descriptor does not allow writing");
    }
    waitReady(Output, timeoutMicroseconds);
    const ssize_t count = ::write(descriptor, data, size);
    if (count < 0) {
        const CUnixException cause("write", errno);
        throw CStreamException("Could not write data: " + cause.getMessage(), cause);
    }
    if (count == 0) {
        throw CStreamEndOfFileException("End of file reached");
    }
    return count;
}

} // namespace QX_Unix
