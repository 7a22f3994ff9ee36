#pragma once

#include "QXThreads/CCodedException.h"

#include <string>

// Thrown by a service implementation to answer a call with one of its service's exception
// codes (response code 2). Whatever is pinned under "ROOT_CAUSE" on its pin board supplies the
// root-cause data that travels with the answer.
class CRpcRemoteException : public QX_Common::CCodedException {
public:
    CRpcRemoteException(const std::string& description, int code);
    // Unlike other exceptions, a copy keeps the root cause: throwing a local exception throws
    // a copy of it, and the root cause is what the answer is made of.
    CRpcRemoteException(const CRpcRemoteException& other);
    CRpcRemoteException& operator=(const CRpcRemoteException& other) = delete;
    ~CRpcRemoteException() override;
};
