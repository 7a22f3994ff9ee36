#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace QX_Unix {

// One owned file descriptor with a direction mode: reads and writes with optional time-outs
// (waited for with poll) and a non-blocking switch. Closed once, by close or the destructor.
class CDescriptorStream {
public:
    enum Mode { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };
    enum Direction { Input = 1, Output = 2 };
    // No descriptor: what a closed stream holds. 0 is a real descriptor (standard input).
    static constexpr int noDescriptor = -1;

    // Read and write.
    explicit CDescriptorStream(int descriptor);
    // A negative descriptor throws CStreamException "Illegal file descriptor".
    CDescriptorStream(int descriptor, int mode);
    virtual ~CDescriptorStream();

    CDescriptorStream(const CDescriptorStream&) = delete;
    CDescriptorStream& operator=(const CDescriptorStream&) = delete;

    // Closes the descriptor the first time; later calls do nothing.
    void close();
    void setNonBlocking();
    // Returns once the descriptor is ready for input (direction 1) or output (any other
    // direction), or in an error or hang-up state that the next read or write reports.
    // Time-out in microseconds: 0 waits without limit, a negative value or one below 1000
    // checks once; otherwise the wait is limited to whole milliseconds.
    void waitReady(int direction, std::int64_t timeoutMicroseconds);
    // One read of at most size bytes, after waiting for input; 0 bytes is the end of file.
    ssize_t read(void* buffer, size_t size);
    ssize_t read(void* buffer, size_t size, std::int64_t timeoutMicroseconds);
    // One write, after waiting for output; the count may be short and the caller writes the rest.
    ssize_t write(const void* data, size_t size);
    ssize_t write(const void* data, size_t size, std::int64_t timeoutMicroseconds);

    int getDescriptor() const { return descriptor; }
    int getMode() const { return mode; }
    bool isClosed() const { return closed; }

private:
    bool closed;
    std::int32_t mode;
    int descriptor;
};

} // namespace QX_Unix
