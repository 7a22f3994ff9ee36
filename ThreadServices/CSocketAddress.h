#pragma once

#include "QXThreads/CPrintable.h"
#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CReplicable.h"
#include "QXThreads/CSerializable.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

class SocketAddress;

// An IPv4 address and port, held as the socket record that bind, sendto and recvfrom take.
// The whole record, padding included, is kept zeroed apart from its fields, so that two
// addresses are equal exactly when their records are equal byte for byte. A value: copies
// are independent; it is reference counted only so that it can also be held by pointer.
class CSocketAddress : public CRefCountedObject,
                       public CSerializable,
                       public QX_Common::CReplicable,
                       public CPrintable {
public:
    // 0.0.0.0, port 0.
    CSocketAddress();
    // From the protocol's message: both numbers in host order; a port beyond 16 bits keeps
    // its low 16 bits. Absent fields read as 0.
    explicit CSocketAddress(const SocketAddress& message);
    CSocketAddress(const CSocketAddress& other);
    CSocketAddress& operator=(const CSocketAddress& other);
    ~CSocketAddress() override;

    // Dotted IPv4 text (a.b.c.d). Anything else throws QX_Common::CArgumentException and
    // leaves the address unchanged.
    void setIp(const std::string& dottedAddress);
    void setPort(unsigned short port);
    // Host order; 0 for no address.
    uint32_t getIp() const;
    unsigned short getPort() const;

    // The record, for the socket calls.
    const sockaddr* getSockAddr() const { return reinterpret_cast<const sockaddr*>(&record); }
    sockaddr* getSockAddr() { return reinterpret_cast<sockaddr*>(&record); }
    static socklen_t getSockAddrLength() { return sizeof(sockaddr_in); }

    // Sets both fields of the message, in host order.
    void fillSocketAddress(SocketAddress& message) const;

    bool operator==(const CSocketAddress& other) const;
    bool operator!=(const CSocketAddress& other) const { return !(*this == other); }
    // By the stored (network-order) address word as an unsigned machine integer, then by the
    // stored port halfword the same way.
    bool operator<(const CSocketAddress& other) const;

    // Six bytes: the address, then the port, both in network order.
    void serialize(CNetworkSerializer& serializer) const override;
    void deserialize(CNetworkSerializer& serializer) override;

    // A new address with count 1, owned by the caller (released, not deleted).
    CSocketAddress* replicate() const override;

    // "(IP=a.b.c.d,port=p)".
    std::string toString() const override;

private:
    void clear();

    sockaddr_in record;
};
