#pragma once

// Interface of objects that can hand out an independent deep copy of themselves: service
// messages, socket addresses and the objects that owned pointers hold.

namespace QX_Common {

class CReplicable {
public:
    virtual ~CReplicable() = default;

    // A new, independent copy; the caller owns it.
    virtual CReplicable* replicate() const = 0;
};

} // namespace QX_Common
