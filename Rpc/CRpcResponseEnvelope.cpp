/*
 * Stores the response code, the remote exception code and a counted reference to the exception pin
 * board, and prints them after the base payload text. The envelope holds one reference to its
 * board from setExceptionPinBoard until the board is replaced or the envelope is destroyed.
 */
#include "Rpc/CRpcResponseEnvelope.h"

#include "RpcRemoteExceptionPinBoard.zelk.h"

CRpcResponseEnvelope::CRpcResponseEnvelope()
    : responseCode(0), remoteExceptionCode(0), exceptionPinBoard(nullptr) {}

CRpcResponseEnvelope::~CRpcResponseEnvelope() {
    if (exceptionPinBoard != nullptr)
        exceptionPinBoard->refRelease();
}

void CRpcResponseEnvelope::setExceptionPinBoard(CRpcRemoteExceptionPinBoard* pinBoard) {
    // Retaining before releasing matters when the same board is set again: released first, a board
    // held only here would be deleted before it was retained.
    if (pinBoard != nullptr)
        pinBoard->refRetain();
    CRpcRemoteExceptionPinBoard* previous = exceptionPinBoard;
    exceptionPinBoard = pinBoard;
    if (previous != nullptr)
        previous->refRelease();
}

std::string CRpcResponseEnvelope::toString() const {
    std::string text = CRpcMessagePayload::toString() +
                       " ResponseEnvelope(responseCode=" + std::to_string(responseCode) +
                       ",remoteExceptionCode=" + std::to_string(remoteExceptionCode) + ")";
    // The board's message is printed in protobuf's one-line debug form, and only when a board is
    // set.
    if (exceptionPinBoard != nullptr)
        text += " exceptionPinBoard(" + exceptionPinBoard->message().ShortDebugString() + ")";
    return text;
}
