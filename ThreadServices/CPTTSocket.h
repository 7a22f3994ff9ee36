#pragma once

#include "QXThreads/CSocketStream.h"
#include "ThreadServices/CSocketAddress.h"

#include <cstdint>
#include <string>

// The datagram socket of the voice transport: an IPv4 UDP socket stream that knows the
// address it is bound to. Joins, keep-alives and media datagrams all go through it, on one
// thread at a time. Deleting it closes the socket.
class CPTTSocket : public QX_Unix::CSocketStream {
public:
    // A new, unbound socket the caller owns; CSocketException "Unable to create new socket"
    // when the platform refuses.
    static CPTTSocket* create();

    explicit CPTTSocket(int descriptor);
    ~CPTTSocket() override;

    // Any local address, a port the platform chooses.
    void bind();
    void bind(const CSocketAddress& address);
    // 0.0.0.0 port 0 until bound, then the address and port the platform reports.
    const CSocketAddress& getLocalAddress() const { return localAddress; }

    // With timeoutUs 0 or more, first waits until the socket can be written (0: without
    // limit; a time-out throws the stream's time-out exception). One datagram; a short send
    // or a socket error throws CSocketException.
    void sendTo(const CSocketAddress& to, const void* data, int length, int flags, int64_t timeoutUs);
    // With timeoutUs above 0, first waits until the socket can be read. Fills the sender's
    // address and returns the byte count (a longer datagram is cut to length), or -1 when
    // nothing is waiting on a non-blocking socket.
    int receiveFrom(CSocketAddress& from, void* buffer, int length, int flags, int64_t timeoutUs);

    // "CPTTSocket (" + the local address + ")".
    std::string toString() const;

private:
    CSocketAddress localAddress;
};
