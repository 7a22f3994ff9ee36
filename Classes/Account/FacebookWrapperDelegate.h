#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

class FacebookRequest;
class QNetworkReply;

// The screen that the Facebook wrapper tells how its operations went. Every method may be left
// out. A delegate that is destroyed while set is dropped by the wrapper, never called. Main
// thread.
class FacebookWrapperDelegate {
public:
    virtual ~FacebookWrapperDelegate();

    virtual void facebookWrapperRequestLoading(FacebookRequest* request) { (void)request; }
    virtual void facebookWrapperRequestDidReceiveResponse(FacebookRequest* request, QNetworkReply* response) {
        (void)request;
        (void)response;
    }
    virtual void facebookWrapperRequestDidFailWithError(FacebookRequest* request, const QString& error) {
        (void)request;
        (void)error;
    }
    // The parsed reply: an object or an array.
    virtual void facebookWrapperRequestDidLoad(FacebookRequest* request, const QJsonValue& result) {
        (void)request;
        (void)result;
    }
    virtual void facebookWrapperRequestDidLoadRawResponse(FacebookRequest* request, const QByteArray& data) {
        (void)request;
        (void)data;
    }
    // The login finished and the new token is stored.
    virtual void facebookWrapperDidLogin() {}
    virtual void facebookWrapperDidNotLogin(bool cancelled) { (void)cancelled; }
    // The logout finished and the token is cleared.
    virtual void facebookWrapperDidLogout() {}
};
