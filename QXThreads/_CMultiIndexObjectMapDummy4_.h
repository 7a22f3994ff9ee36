#pragma once

#include <string>

#include "QXThreads/CPrintable.h"

// Key type (and tag) of the indices of a multi-index object map that are not in use. All
// values are equal, so such an index could hold one object at most.
class _CMultiIndexObjectMapDummy4_ : public CPrintable {
public:
    std::string toString() const override;

    friend bool operator<(const _CMultiIndexObjectMapDummy4_&, const _CMultiIndexObjectMapDummy4_&) {
        return false;
    }
};
