#include "QXThreads/COwnedPointer.h"

#include "QXThreads/CIllegalStateException.h"

namespace QX_Common {

COwnedPointer::COwnedPointer(const COwnedPointer& other)
    : object(other.object != nullptr ? other.object->replicate() : nullptr) {}

COwnedPointer::~COwnedPointer() {
    delete object;
}

COwnedPointer& COwnedPointer::operator=(CReplicable* pointer) {
    if (pointer != nullptr) {
        throw CIllegalStateException("Cannot assign owned pointer");
    }
    // The caller has taken charge of the object; the holder only lets go of it.
    object = nullptr;
    return *this;
}

COwnedPointer& COwnedPointer::operator=(COwnedPointer& other) {
    if (object != nullptr) {
        throw CIllegalStateException("Cannot assign owned pointer");
    }
    object = other.object;
    other.object = nullptr;
    return *this;
}

COwnedPointer* COwnedPointer::replicate() const {
    return new COwnedPointer(*this);
}

} // namespace QX_Common
