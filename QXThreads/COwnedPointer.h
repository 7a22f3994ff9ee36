#pragma once

#include "QXThreads/CReplicable.h"

namespace QX_Common {

// Single-owner holder of a replicable object. Copies of the holder replicate the object
// instead of sharing it. An object moves between holders only by being taken over, so that
// one object never has two owners; assigning a raw pointer is refused.
class COwnedPointer : public CReplicable {
public:
    COwnedPointer() = default;
    // Starts the chain of holders: the new holder owns the given object (may be null).
    explicit COwnedPointer(CReplicable* object) : object(object) {}
    COwnedPointer(const COwnedPointer& other);
    ~COwnedPointer() override;

    // Null forgets the held object without deleting it; any other pointer throws
    // QX_Common::CIllegalStateException "Cannot assign owned pointer".
    COwnedPointer& operator=(CReplicable* pointer);
    // Takes the other holder's object over, leaving the other empty. Throws
    // QX_Common::CIllegalStateException "Cannot assign owned pointer" when this holder is full.
    COwnedPointer& operator=(COwnedPointer& other);

    COwnedPointer* replicate() const override;

    // The held object, still owned by the holder; null when empty.
    CReplicable* get() const { return object; }

private:
    CReplicable* object = nullptr;
};

} // namespace QX_Common
