#pragma once

#include "QXThreads/CPinBoard.h"

// Mixin that gives an object a pin board on first use. The mixin holds one reference on
// its board. Copies start without a board: pinned objects belong to the original.
class CPinBoarded {
public:
    CPinBoarded();
    CPinBoarded(const CPinBoarded& other);
    CPinBoarded& operator=(const CPinBoarded& other);
    virtual ~CPinBoarded();

    // Creates the board on the first call, without a lock: the first call happens before
    // the object is handed to another thread. The result is not retained for the caller.
    CPinBoard* getPinBoard();

protected:
    CPinBoard* pinBoard;
};
