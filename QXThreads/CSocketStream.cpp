/*
 * Wraps a socket descriptor as a read-write stream that records its domain, type and protocol.
 */
#include "QXThreads/CSocketStream.h"

namespace QX_Unix {

CSocketStream::CSocketStream(int descriptor, int domain, int type, int protocol)
    : CDescriptorStream(descriptor, ReadWrite), domain(domain), type(type), protocol(protocol) {}

CSocketStream::~CSocketStream() {
    close();
}

} // namespace QX_Unix
