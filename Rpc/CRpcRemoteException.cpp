/*
 * Carries a service exception code and, across copies, the root cause pinned on the original.
 */
#include "Rpc/CRpcRemoteException.h"

#include "QXThreads/CPinBoard.h"

namespace {

const char* const ROOT_CAUSE = "ROOT_CAUSE";

} // namespace

CRpcRemoteException::CRpcRemoteException(const std::string& description, int code)
    : QX_Common::CCodedException(description, code) {}

CRpcRemoteException::CRpcRemoteException(const CRpcRemoteException& other)
    : QX_Common::CCodedException(other) {
    if (other.pinBoard == nullptr)
        return;
    // Only the ROOT_CAUSE entry is pinned again on the copy; nothing else on the original's board
    // is carried over.
    if (CRefCountedObject* rootCause = other.pinBoard->getObject(ROOT_CAUSE))
        getPinBoard()->pinObject(ROOT_CAUSE, rootCause);
}

CRpcRemoteException::~CRpcRemoteException() = default;
