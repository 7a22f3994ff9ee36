#pragma once

#include "ThreadServices/CConnectionId.h"
#include "ThreadServices/CSocketAddress.h"

#include <set>
#include <vector>

// The client's open broadcast-server connections, at most one per server address, and among
// them the current one: the connection of the broadcast server that serves the tuned
// frequency. Holds and hands out copies. Not safe for concurrent use: the client serialises
// every call.
class CConnectionCache {
public:
    // Empty, current id unset.
    CConnectionCache();

    // Throws QX_Common::CArgumentException "Connection already exists" (argument: the id's
    // printed form) when the id, or another connection to its remote address, is cached
    // already; the cache is then unchanged.
    void addConnection(const CConnectionId& connectionId);
    // The first cached id (in the set's order) to the address; an unset id when none.
    CConnectionId findByAddress(const CSocketAddress& address) const;
    // Throws QX_Common::CArgumentException "Connection does not exist" (argument: the id's
    // printed form) when the id is not cached. Removing the current id unsets it.
    void removeConnection(const CConnectionId& connectionId);
    bool contains(const CConnectionId& connectionId) const;

    CConnectionId getCurrent() const { return current; }
    // Not checked against the set: the client makes current an id it has just added or found.
    void setCurrent(const CConnectionId& connectionId) { current = connectionId; }

    // Every cached id, in ascending order of kind, id and remote address.
    std::vector<CConnectionId> getConnections() const;
    // Empties the set and unsets the current id.
    void clear();

private:
    std::set<CConnectionId> connections;
    CConnectionId current;
};
