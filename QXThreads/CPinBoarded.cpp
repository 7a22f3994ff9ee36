/*
 * Gives an object a pin board that is created on first request under a spin lock and released when
 * the object is destroyed.
 */
#include "QXThreads/CPinBoarded.h"

CPinBoarded::CPinBoarded() : pinBoard(nullptr) {}

CPinBoarded::CPinBoarded(const CPinBoarded&) : pinBoard(nullptr) {}

CPinBoarded& CPinBoarded::operator=(const CPinBoarded&) {
    return *this;
}

// The board starts with a count of one, which is the mixin's reference; this release gives it up.
CPinBoarded::~CPinBoarded() {
    if (pinBoard != nullptr) {
        pinBoard->refRelease();
    }
}

CPinBoard* CPinBoarded::getPinBoard() {
    pinBoardLock.lock();
    if (pinBoard == nullptr) {
        try {
            pinBoard = new CPinBoard();
        } catch (...) {
            pinBoardLock.unlock();
            throw;
        }
    }
    CPinBoard* board = pinBoard;
    pinBoardLock.unlock();
    return board;
}
