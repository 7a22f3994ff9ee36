#pragma once

#include "QXThreads/CPinBoarded.h"
#include "QXThreads/CRefCountedObject.h"

class RpcRemoteExceptionPinBoard;

// A typed root cause of a remote exception. The answering side pins it under "ROOT_CAUSE" on
// the exception (or on an outer cause); when the answer is built, each cause adds its data to
// the pin board message as its own extension, innermost cause first.
class CRpcExceptionRootCause : public CRefCountedObject, public CPinBoarded {
public:
    CRpcExceptionRootCause();
    ~CRpcExceptionRootCause() override;

    virtual void addToPinBoard(RpcRemoteExceptionPinBoard& pinBoard) = 0;
};
