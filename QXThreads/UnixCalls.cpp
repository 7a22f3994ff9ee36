#include "QXThreads/UnixCalls.h"

#include "QXThreads/CUnixException.h"

#include <cerrno>

namespace QX_Unix {

int unixSocket(int domain, int type, int protocol) {
    const int result = ::socket(domain, type, protocol);
    if (result == -1) {
        throw CUnixException("unixSocket", errno);
    }
    return result;
}

int unixBind(int socket, const struct sockaddr* address, socklen_t addressLength) {
    const int result = ::bind(socket, address, addressLength);
    if (result == -1) {
        throw CUnixException("unixBind", errno);
    }
    return result;
}

int unixGetSockName(int socket, struct sockaddr* address, socklen_t* addressLength) {
    const int result = ::getsockname(socket, address, addressLength);
    if (result == -1) {
        throw CUnixException("unixGetSockName", errno);
    }
    return result;
}

ssize_t unixSendto(int socket, const void* data, size_t length, int flags, const struct sockaddr* to,
                   socklen_t toLength) {
    const ssize_t result = ::sendto(socket, data, length, flags, to, toLength);
    if (result == -1) {
        throw CUnixException("unixSendto", errno);
    }
    return result;
}

ssize_t unixRecvfrom(int socket, void* buffer, size_t length, int flags, struct sockaddr* from,
                     socklen_t* fromLength) {
    const ssize_t result = ::recvfrom(socket, buffer, length, flags, from, fromLength);
    if (result == -1) {
        throw CUnixException("unixRecvfrom", errno);
    }
    return result;
}

int getTimeOfDay(struct timeval* time) {
    const int result = ::gettimeofday(time, nullptr);
    if (result != 0) {
        throw CUnixException("getTimeOfDay", errno);
    }
    return result;
}

} // namespace QX_Unix
