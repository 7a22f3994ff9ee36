#include "Client/CConnectionCache.h"

#include "QXThreads/CArgumentException.h"

CConnectionCache::CConnectionCache() = default;

void CConnectionCache::addConnection(const CConnectionId& connectionId) {
    if (contains(connectionId) || findByAddress(connectionId.getRemoteAddress()).isSet()) {
        throw QX_Common::CArgumentException("Connection already exists", connectionId.toString());
    }
    connections.insert(connectionId);
}

CConnectionId CConnectionCache::findByAddress(const CSocketAddress& address) const {
    for (const CConnectionId& cached : connections) {
        if (cached.getRemoteAddress() == address) {
            return cached;
        }
    }
    return CConnectionId();
}

void CConnectionCache::removeConnection(const CConnectionId& connectionId) {
    auto position = connections.find(connectionId);
    if (position == connections.end()) {
        throw QX_Common::CArgumentException("Connection does not exist", connectionId.toString());
    }
    connections.erase(position);
    if (connectionId == current) {
        current = CConnectionId();
    }
}

bool CConnectionCache::contains(const CConnectionId& connectionId) const {
    return connections.find(connectionId) != connections.end();
}

std::vector<CConnectionId> CConnectionCache::getConnections() const {
    return std::vector<CConnectionId>(connections.begin(), connections.end());
}

void CConnectionCache::clear() {
    connections.clear();
    current = CConnectionId();
}
