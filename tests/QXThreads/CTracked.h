#pragma once

#include "QXThreads/CRefCountedObject.h"

namespace TestSupport {

// A shared object that counts its deletions, so that tests see the last release.
class CTracked : public CRefCountedObject {
public:
    explicit CTracked(int& deleted) : deleted(deleted) {}
    ~CTracked() override { ++deleted; }
    int& deleted;
};

} // namespace TestSupport
