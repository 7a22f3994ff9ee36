#pragma once

// How the client's parts send one request: on a new end point of a connection, through one of
// the client's service objects, catching what the send throws. The send gets a hold for its
// callback, so that a callback handed back by a send that throws is freed.

#include "Client/CCallbackHold.h"
#include "Client/CDistributedGandryClient.h"
#include "QXThreads/CReleaseOnExit.h"

#include "QXThreads/CException.h"
#include "QXThreads/CLogger.h"
#include "Rpc/CConnectionRpcEndPoint.h"

#include <string>

template <class TService, class TSend>
int CDistributedGandryClient::sendOn(const CConnectionId& connection, TService* service,
                                     const char* failureText, TSend send) {
    try {
        if (service == nullptr) {
            throw QX_Common::CException("Not connected");
        }
        auto* endPoint = new CConnectionRpcEndPoint(connection);
        CReleaseOnExit endPointHold(endPoint);
        CCallbackHold callback;
        send(service, endPoint, callback);
        callback.sent();
        return 1;
    } catch (const QX_Common::CException& exception) {
        if (failureText != nullptr) {
            CLogger::getInstance()->log(2, failureText + exception.getMessage());
        }
        return 0;
    }
}

template <class TService, class TSend>
int CDistributedGandryClient::sendControlRequest(TService* CDistributedGandryClient::*member,
                                                 const char* failureText, TSend send) {
    CLock lock(clientMutex);
    TService* service = this->*member;
    const CConnectionId controlId = controlConnectionId;
    lock.unlock();
    return sendOn(controlId, service, failureText, send);
}
