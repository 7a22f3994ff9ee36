#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

// Thin wrappers over the socket and clock calls: each passes its arguments through and
// returns the call's result; a failure throws QX_Unix::CUnixException with the call's name
// and the platform's error number.
namespace QX_Unix {

int unixSocket(int domain, int type, int protocol);
int unixBind(int socket, const struct sockaddr* address, socklen_t addressLength);
int unixGetSockName(int socket, struct sockaddr* address, socklen_t* addressLength);
ssize_t unixSendto(int socket, const void* data, size_t length, int flags, const struct sockaddr* to,
                   socklen_t toLength);
ssize_t unixRecvfrom(int socket, void* buffer, size_t length, int flags, struct sockaddr* from,
                     socklen_t* fromLength);
// The wall clock, without a time zone.
int getTimeOfDay(struct timeval* time);

} // namespace QX_Unix
