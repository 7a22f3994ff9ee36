#include "QXThreads/CPinBoarded.h"

CPinBoarded::CPinBoarded() : pinBoard(nullptr) {}

CPinBoarded::CPinBoarded(const CPinBoarded&) : pinBoard(nullptr) {}

CPinBoarded& CPinBoarded::operator=(const CPinBoarded&) {
    return *this;
}

CPinBoarded::~CPinBoarded() {
    if (pinBoard != nullptr) {
        pinBoard->refRelease();
    }
}

CPinBoard* CPinBoarded::getPinBoard() {
    if (pinBoard == nullptr) {
        pinBoard = new CPinBoard();
    }
    return pinBoard;
}
