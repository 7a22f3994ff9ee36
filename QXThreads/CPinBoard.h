#pragma once

#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CSpinLock.h"

#include <map>
#include <string>

// A board of named objects. The board holds one reference on every non-null object
// pinned on it; a name may also hold null.
class CPinBoard : public CRefCountedObject {
public:
    CPinBoard();
    CPinBoard(const CPinBoard&) = delete;
    CPinBoard& operator=(const CPinBoard&) = delete;
    ~CPinBoard() override;

    // Replaces what the name holds; the new object is retained before the old one is
    // released, so re-pinning an object under its own name keeps it alive.
    void pinObject(const std::string& name, CRefCountedObject* object);
    // The object stored under the name, null when there is none. Not retained for the
    // caller: a caller that keeps it beyond a concurrent re-pin retains it first.
    CRefCountedObject* getObject(const std::string& name) const;

    std::string toString() const override;

private:
    mutable CSpinLock boardLock;
    std::map<std::string, CRefCountedObject*> pinnedObjects;
};
