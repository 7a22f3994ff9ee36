#pragma once

#include "QXThreads/CRefCountedObject.h"

// Gives up one reference of a reference-counted object when the scope ends, however it ends
// (a request sent or its sending thrown): whoever still needs the object has retained it.
class CReleaseOnExit {
public:
    explicit CReleaseOnExit(CRefCountedObject* object) : object(object) {}
    ~CReleaseOnExit() {
        if (object != nullptr) {
            object->refRelease();
        }
    }
    CReleaseOnExit(const CReleaseOnExit&) = delete;
    CReleaseOnExit& operator=(const CReleaseOnExit&) = delete;

private:
    CRefCountedObject* const object;
};
