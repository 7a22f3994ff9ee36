#pragma once

#include "QXThreads/CSpinLock.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

// Base of every object that more than one holder shares. The count changes only under
// the object's own spin lock; the release that brings it to 0 deletes the object.
// An object constructed with allocation type 0 starts at count 0 and belongs to nobody
// until its first holder retains ("adopts") it.
class CRefCountedObject {
public:
    CRefCountedObject();
    explicit CRefCountedObject(int allocationType);
    // A copy is a new object with holders of its own: it starts counted once.
    CRefCountedObject(const CRefCountedObject& other);
    // Assignment copies values, never the holders.
    CRefCountedObject& operator=(const CRefCountedObject& other);
    virtual ~CRefCountedObject();

    virtual bool lessThan(const CRefCountedObject* other) const;
    virtual std::string toString() const;

    CRefCountedObject* refRetain();
    void refRelease();

    int getRefCount() const;
    int getAllocationType() const;
    // Per-object trace of retains, releases and the deletion on standard error.
    void setTraceEnabled(bool enabled);

    static void* operator new(std::size_t size);
    // Every delete of a counted object comes here before anything is destroyed, so that a
    // delete of an object that still has holders is caught while its count is readable.
    static void operator delete(CRefCountedObject* object, std::destroying_delete_t);
    // Frees the block when a constructor throws inside a new-expression.
    static void operator delete(void* block);

protected:
    std::int32_t refCount;
    // Kept for the layout's sake; nothing reads it. The allocation operator cannot reliably
    // leave a value here (the object's lifetime begins after it returns), so constructors
    // set it to 0.
    std::int32_t allocationSize;
    std::int32_t allocationType;
    mutable CSpinLock spinLock;
    bool traceEnabled;
};
