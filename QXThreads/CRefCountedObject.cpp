#include "QXThreads/CRefCountedObject.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

// Counting errors are programming errors: no input reaches them, so they stop the process
// whatever the build type (the standard assert disappears in release builds).
[[noreturn]] void failAssertion(const char* condition) {
    std::fprintf(stderr, "Assertion failed: (%s)\n", condition);
    std::fflush(stderr);
    std::abort();
}

void writeTrace(const CRefCountedObject* object, const char* what, std::int32_t count) {
    std::ostringstream line;
    line << "Object " << static_cast<const void*>(object) << " " << what << " refcount=" << count << "\n";
    std::cerr << line.str() << std::flush;
}

} // namespace

CRefCountedObject::CRefCountedObject()
    : refCount(1), allocationSize(0), allocationType(1), traceEnabled(false) {}

CRefCountedObject::CRefCountedObject(int allocationType)
    : refCount(allocationType != 0 ? 1 : 0), allocationSize(0), allocationType(allocationType),
      traceEnabled(false) {}

CRefCountedObject::CRefCountedObject(const CRefCountedObject&) : CRefCountedObject() {}

CRefCountedObject& CRefCountedObject::operator=(const CRefCountedObject&) {
    return *this;
}

CRefCountedObject::~CRefCountedObject() = default;

bool CRefCountedObject::lessThan(const CRefCountedObject* other) const {
    return reinterpret_cast<std::uintptr_t>(this) < reinterpret_cast<std::uintptr_t>(other);
}

std::string CRefCountedObject::toString() const {
    std::int32_t count;
    std::int32_t type;
    spinLock.lock();
    count = refCount;
    type = allocationType;
    spinLock.unlock();
    return "RefCountedObject(refCount=" + std::to_string(count) + ", allocationType=" + std::to_string(type) +
           ")";
}

CRefCountedObject* CRefCountedObject::refRetain() {
    spinLock.lock();
    if (traceEnabled) {
        writeTrace(this, "retained", refCount);
    }
    if (refCount < 0) {
        if (allocationType == 0) {
            failAssertion("refCount >= 0");
        }
        std::abort();
    }
    ++refCount;
    // The first holder adopts an object created uncounted. Done under the lock so that a
    // holder on another thread never sees a half-finished adoption.
    if (allocationType == 0) {
        allocationType = 1;
    }
    spinLock.unlock();
    return this;
}

void CRefCountedObject::refRelease() {
    spinLock.lock();
    if (traceEnabled) {
        writeTrace(this, "released", refCount);
    }
    const std::int32_t count = --refCount;
    if (count == 0) {
        // Destructors run without the lock; the releasing thread deletes.
        spinLock.unlock();
        delete this;
        return;
    }
    if (count < 0) {
        failAssertion("refCount > 0");
    }
    spinLock.unlock();
}

int CRefCountedObject::getRefCount() const {
    spinLock.lock();
    const std::int32_t count = refCount;
    spinLock.unlock();
    return count;
}

int CRefCountedObject::getAllocationType() const {
    spinLock.lock();
    const std::int32_t type = allocationType;
    spinLock.unlock();
    return type;
}

void CRefCountedObject::setTraceEnabled(bool enabled) {
    spinLock.lock();
    traceEnabled = enabled;
    spinLock.unlock();
}

void* CRefCountedObject::operator new(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void CRefCountedObject::operator delete(CRefCountedObject* object, std::destroying_delete_t) {
    if (object->refCount != 0) {
        failAssertion("object->refCount == 0");
    }
    if (object->traceEnabled) {
        writeTrace(object, "deleted", object->refCount);
    }
    // The block begins at the most derived object, which need not be where this base lies.
    void* block = dynamic_cast<void*>(object);
    object->~CRefCountedObject();
    std::free(block);
}

void CRefCountedObject::operator delete(void* block) {
    std::free(block);
}
