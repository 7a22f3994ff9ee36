#pragma once

#include "QXThreads/CRefCountedObject.h"

// Orders the keys of containers keyed by shared objects through the objects' own lessThan.
struct CRefCountedObjectComparator {
    bool operator()(const CRefCountedObject* left, const CRefCountedObject* right) const {
        return left->lessThan(right);
    }
};
