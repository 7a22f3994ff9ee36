/*
 * Creates a platform pipe and wraps its two descriptors in one-direction streams that the pipe
 * owns.
 */
#include "QXThreads/CPipe.h"

#include "QXThreads/CUnixException.h"

#include <cerrno>
#include <unistd.h>

namespace QX_Unix {

CPipe::CPipe() {
    int descriptors[2];
    // errno carries the reason into the exception; nothing has been allocated yet at this point.
    if (::pipe(descriptors) != 0) {
        throw CUnixException("Could not create pipe", errno);
    }
    // pipe fills index 0 with the read end and index 1 with the write end.
    readStream = std::make_unique<CDescriptorStream>(descriptors[0], CDescriptorStream::ReadOnly);
    writeStream = std::make_unique<CDescriptorStream>(descriptors[1], CDescriptorStream::WriteOnly);
}

CPipe::~CPipe() {
    readStream.reset();
    writeStream.reset();
}

} // namespace QX_Unix
