#include "ThreadServices/CSocketAddress.h"

#include "QXThreads/CArgumentException.h"
#include "QXThreads/CNetworkSerializer.h"
#include "SocketAddress.pb.h"

#include <arpa/inet.h>
#include <cstring>

CSocketAddress::CSocketAddress() {
    clear();
}

CSocketAddress::CSocketAddress(const SocketAddress& message) {
    clear();
    record.sin_addr.s_addr = htonl(message.ip_address());
    record.sin_port = htons(static_cast<uint16_t>(message.port() & 0xFFFF));
}

CSocketAddress::CSocketAddress(const CSocketAddress& other)
    : CRefCountedObject(), CSerializable(), QX_Common::CReplicable(), CPrintable() {
    std::memcpy(&record, &other.record, sizeof(record));
}

CSocketAddress& CSocketAddress::operator=(const CSocketAddress& other) {
    std::memmove(&record, &other.record, sizeof(record));
    return *this;
}

CSocketAddress::~CSocketAddress() = default;

void CSocketAddress::clear() {
    std::memset(&record, 0, sizeof(record));
    record.sin_family = AF_INET;
}

void CSocketAddress::setIp(const std::string& dottedAddress) {
    // The classic parser answers 255.255.255.255 for anything it cannot read, which is a
    // real (broadcast) address: refuse instead of guessing.
    in_addr address;
    if (inet_pton(AF_INET, dottedAddress.c_str(), &address) != 1) {
        throw QX_Common::CArgumentException("Not a dotted IPv4 address", dottedAddress);
    }
    record.sin_addr = address;
}

void CSocketAddress::setPort(unsigned short port) {
    record.sin_port = htons(port);
}

uint32_t CSocketAddress::getIp() const {
    return ntohl(record.sin_addr.s_addr);
}

unsigned short CSocketAddress::getPort() const {
    return ntohs(record.sin_port);
}

void CSocketAddress::fillSocketAddress(SocketAddress& message) const {
    message.set_ip_address(getIp());
    message.set_port(getPort());
}

bool CSocketAddress::operator==(const CSocketAddress& other) const {
    return std::memcmp(&record, &other.record, sizeof(record)) == 0;
}

bool CSocketAddress::operator<(const CSocketAddress& other) const {
    uint32_t address = record.sin_addr.s_addr;
    uint32_t otherAddress = other.record.sin_addr.s_addr;
    if (address != otherAddress) {
        return address < otherAddress;
    }
    return uint16_t(record.sin_port) < uint16_t(other.record.sin_port);
}

void CSocketAddress::serialize(CNetworkSerializer& serializer) const {
    serializer.writeBytes(&record.sin_addr.s_addr, 4);
    serializer.writeBytes(&record.sin_port, 2);
}

void CSocketAddress::deserialize(CNetworkSerializer& serializer) {
    // Both reads are checked before the record changes.
    serializer.checkReadable(6);
    uint8_t bytes[6];
    serializer.readBytes(bytes, 6);
    std::memcpy(&record.sin_addr.s_addr, bytes, 4);
    std::memcpy(&record.sin_port, bytes + 4, 2);
}

CSocketAddress* CSocketAddress::replicate() const {
    return new CSocketAddress(*this);
}

std::string CSocketAddress::toString() const {
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&record.sin_addr.s_addr);
    return "(IP=" + std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + "." + std::to_string(octets[3]) +
           ",port=" + std::to_string(getPort()) + ")";
}
