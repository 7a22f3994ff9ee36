#include "QXThreads/UnixCalls.h"

#include "QXThreads/CUnixException.h"

#include <cerrno>

namespace QX_Unix {

namespace {

// Passes a call's result through; a failed call's errno goes into the exception.
template <class R> R checked(R result, const char* callName) {
    if (result == -1) {
        const int error = errno;
        throw CUnixException(callName, error);
    }
    return result;
}

} // namespace

int unixSocket(int domain, int type, int protocol) {
    return checked(::socket(domain, type, protocol), "unixSocket");
}

int unixBind(int socket, const struct sockaddr* address, socklen_t addressLength) {
    return checked(::bind(socket, address, addressLength), "unixBind");
}

int unixGetSockName(int socket, struct sockaddr* address, socklen_t* addressLength) {
    return checked(::getsockname(socket, address, addressLength), "unixGetSockName");
}

ssize_t unixSendto(int socket, const void* data, size_t length, int flags, const struct sockaddr* to,
                   socklen_t toLength) {
    return checked(::sendto(socket, data, length, flags, to, toLength), "unixSendto");
}

ssize_t unixRecvfrom(int socket, void* buffer, size_t length, int flags, struct sockaddr* from,
                     socklen_t* fromLength) {
    return checked(::recvfrom(socket, buffer, length, flags, from, fromLength), "unixRecvfrom");
}

int getTimeOfDay(struct timeval* time) {
    return checked(::gettimeofday(time, nullptr), "getTimeOfDay");
}

} // namespace QX_Unix
