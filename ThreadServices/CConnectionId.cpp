#include "ThreadServices/CConnectionId.h"

CConnectionId::CConnectionId() : id(0), type(ConnectionIdTypeUnset), callerRef(0) {}

CConnectionId::CConnectionId(uint32_t id, const CSocketAddress& remote, TConnectionIdType type, int callerRef)
    : id(id), remoteAddress(remote), type(type), callerRef(callerRef) {}

CConnectionId::CConnectionId(const CConnectionId& other)
    : CPrintable(), id(other.id), remoteAddress(other.remoteAddress), type(other.type), callerRef(other.callerRef) {}

CConnectionId& CConnectionId::operator=(const CConnectionId& other) {
    id = other.id;
    remoteAddress = other.remoteAddress;
    type = other.type;
    callerRef = other.callerRef;
    return *this;
}

CConnectionId::~CConnectionId() = default;

bool CConnectionId::operator<(const CConnectionId& other) const {
    if (type != other.type) {
        return int32_t(type) < int32_t(other.type);
    }
    if (id != other.id) {
        return id < other.id;
    }
    return remoteAddress < other.remoteAddress;
}

bool CConnectionId::operator==(const CConnectionId& other) const {
    return type == other.type && id == other.id && remoteAddress == other.remoteAddress;
}

std::string CConnectionId::toString() const {
    if (!isSet()) {
        return "(unset)";
    }
    return "(type=" + QX_Common::CEnumeration<TConnectionIdType, CENUM_TConnectionIdType>::getName(type) +
           ",id=" + std::to_string(id) + ",remoteAddress=" + remoteAddress.toString() + ")";
}
