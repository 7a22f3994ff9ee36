/*
 * Holds one call's client-side state. When it is destroyed, the handle deletes the callback and
 * releases the exception pin board and the end point. toString adds the board's short protobuf
 * text only when a board is set.
 */
#include "Rpc/CRpcClientHandle.h"

#include "Rpc/CRpcCallback.h"
#include "Rpc/CRpcEndPoint.h"
#include "RpcRemoteExceptionPinBoard.zelk.h"

CRpcClientHandle::CRpcClientHandle(CRpcEndPoint* endPoint, uint32_t requestId, CRpcCallback* callback)
    : endPoint(endPoint), requestId(requestId), callback(callback), responseCode(0), remoteException(0),
      exceptionPinBoard(nullptr), cancelled(false) {
    // A null end point is accepted and simply not retained.
    if (endPoint != nullptr)
        endPoint->refRetain();
}

CRpcClientHandle::~CRpcClientHandle() {
    // A callback handed out by takeCallback is null here, so it is not deleted.
    delete callback;
    if (exceptionPinBoard != nullptr)
        exceptionPinBoard->refRelease();
    if (endPoint != nullptr)
        endPoint->refRelease();
}

CRpcCallback* CRpcClientHandle::takeCallback() {
    CRpcCallback* taken = callback;
    callback = nullptr;
    return taken;
}

void CRpcClientHandle::setExceptionPinBoard(CRpcRemoteExceptionPinBoard* pinBoard) {
    // Retaining before releasing keeps the board alive when the same board is set again.
    if (pinBoard != nullptr)
        pinBoard->refRetain();
    CRpcRemoteExceptionPinBoard* previous = exceptionPinBoard;
    exceptionPinBoard = pinBoard;
    if (previous != nullptr)
        previous->refRelease();
}

std::string CRpcClientHandle::toString() const {
    std::string text = "RpcClientHandle(requestId=" + std::to_string(requestId) +
                       ", responseCode=" + std::to_string(responseCode) +
                       ", remoteException=" + std::to_string(remoteException) + ")";
    if (exceptionPinBoard != nullptr)
        text += ",exceptionPinBoard(" + exceptionPinBoard->message().ShortDebugString() + ")";
    return text;
}
