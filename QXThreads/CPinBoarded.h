#pragma once

#include "QXThreads/CPinBoard.h"
#include "QXThreads/CSpinLock.h"

// Mixin that gives an object a pin board on first use. The mixin holds one reference on
// its board. Copies start without a board: pinned objects belong to the original.
class CPinBoarded {
public:
    CPinBoarded();
    CPinBoarded(const CPinBoarded& other);
    CPinBoarded& operator=(const CPinBoarded& other);
    virtual ~CPinBoarded();

    // Creates the board on the first call, once, under the object's board lock: threads
    // that ask at the same time get the same board. The result is not retained for the
    // caller.
    CPinBoard* getPinBoard();

protected:
    CPinBoard* pinBoard;

private:
    CSpinLock pinBoardLock;
};
