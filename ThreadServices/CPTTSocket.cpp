#include "ThreadServices/CPTTSocket.h"

#include "QXThreads/CUnixException.h"
#include "QXThreads/UnixCalls.h"
#include "ThreadServices/CSocketException.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

CPTTSocket* CPTTSocket::create() {
    int descriptor;
    try {
        descriptor = QX_Unix::unixSocket(AF_INET, SOCK_DGRAM, 0);
    } catch (const QX_Unix::CUnixException& exception) {
        throw CSocketException("Unable to create new socket", exception);
    }
    return new CPTTSocket(descriptor);
}

CPTTSocket::CPTTSocket(int descriptor)
    : QX_Unix::CSocketStream(descriptor, AF_INET, SOCK_DGRAM, IPPROTO_UDP) {}

CPTTSocket::~CPTTSocket() = default;

void CPTTSocket::bind() {
    bind(CSocketAddress());
}

void CPTTSocket::bind(const CSocketAddress& address) {
    try {
        QX_Unix::unixBind(getDescriptor(), address.getSockAddr(), CSocketAddress::getSockAddrLength());
        CSocketAddress bound;
        socklen_t length = CSocketAddress::getSockAddrLength();
        QX_Unix::unixGetSockName(getDescriptor(), bound.getSockAddr(), &length);
        localAddress = bound;
    } catch (const QX_Unix::CUnixException& exception) {
        throw CSocketException(toString() + ": Unable to bind socket to address '" + address.toString() + "'",
                               exception);
    }
}

void CPTTSocket::sendTo(const CSocketAddress& to, const void* data, int length, int flags,
                        int64_t timeoutUs) {
    if (timeoutUs >= 0) {
        waitReady(QX_Unix::CDescriptorStream::Output, timeoutUs);
    }
    ssize_t sent;
    try {
        sent = QX_Unix::unixSendto(getDescriptor(), data, static_cast<size_t>(length), flags | MSG_NOSIGNAL,
                                   to.getSockAddr(), CSocketAddress::getSockAddrLength());
    } catch (const QX_Unix::CUnixException& exception) {
        throw CSocketException(toString() + ": Could not write buffer to " + to.toString() + ": " +
                                   exception.getMessage(),
                               exception);
    }
    if (sent != length) {
        throw CSocketException(toString() + ": Could not write full buffer " + std::to_string(sent) + "/" +
                               std::to_string(length));
    }
}

int CPTTSocket::receiveFrom(CSocketAddress& from, void* buffer, int length, int flags, int64_t timeoutUs) {
    if (timeoutUs > 0) {
        waitReady(QX_Unix::CDescriptorStream::Input, timeoutUs);
    }
    // The platform fills family, port and address and zeroes the padding; clearing first
    // keeps the record comparable whatever it leaves untouched.
    CSocketAddress sender;
    socklen_t senderLength = CSocketAddress::getSockAddrLength();
    ssize_t received;
    try {
        received = QX_Unix::unixRecvfrom(getDescriptor(), buffer, static_cast<size_t>(length), flags,
                                         sender.getSockAddr(), &senderLength);
    } catch (const QX_Unix::CUnixException& exception) {
        if (exception.getErrorNumber() == EAGAIN || exception.getErrorNumber() == EWOULDBLOCK) {
            return -1;
        }
        throw CSocketException(toString() + ": Could not receive: " + exception.getMessage(), exception);
    }
    from = sender;
    return static_cast<int>(received);
}

std::string CPTTSocket::toString() const {
    return "CPTTSocket (" + localAddress.toString() + ")";
}
