/*
 * Keeps named reference-counted objects in a map under a spin lock. pinObject retains the new
 * object, swaps it in under the lock, and releases the old one after unlocking. getObject lends
 * the stored pointer. The destructor gives up the board's reference on each remaining non-null
 * entry.
 */
#include "QXThreads/CPinBoard.h"

#include <sstream>

CPinBoard::CPinBoard() = default;

CPinBoard::~CPinBoard() {
    for (auto& entry : pinnedObjects) {
        if (entry.second != nullptr) {
            entry.second->refRelease();
        }
    }
}

void CPinBoard::pinObject(const std::string& name, CRefCountedObject* object) {
    if (object != nullptr) {
        object->refRetain();
    }
    CRefCountedObject* previous = nullptr;
    boardLock.lock();
    try {
        // An absent name first gets a null slot. If that insertion throws, the reference just
        // taken is given back before rethrowing.
        CRefCountedObject*& slot = pinnedObjects[name];
        previous = slot;
        slot = object;
    } catch (...) {
        boardLock.unlock();
        if (object != nullptr) {
            object->refRelease();
        }
        throw;
    }
    boardLock.unlock();
    // Released outside the lock: the release may delete the object, and its destructor
    // must not run while other threads spin on this board.
    if (previous != nullptr) {
        previous->refRelease();
    }
}

CRefCountedObject* CPinBoard::getObject(const std::string& name) const {
    boardLock.lock();
    auto found = pinnedObjects.find(name);
    // A name pinned with null and a name never pinned both give null.
    CRefCountedObject* object = found == pinnedObjects.end() ? nullptr : found->second;
    boardLock.unlock();
    return object;
}

std::string CPinBoard::toString() const {
    std::ostringstream text;
    boardLock.lock();
    // The spin lock is not a scoped guard, so a throw while writing must unlock by hand.
    try {
        text << "PinBoard " << pinnedObjects.size() << "elements:\n";
        for (const auto& entry : pinnedObjects) {
            text << entry.first << " = " << static_cast<const void*>(entry.second) << "\n";
        }
    } catch (...) {
        boardLock.unlock();
        throw;
    }
    boardLock.unlock();
    return text.str();
}
