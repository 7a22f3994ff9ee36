#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

class FacebookRequest;
class QNetworkAccessManager;
class QNetworkReply;

// Told how one Facebook request goes. Every method may be left out. Main thread.
class FacebookRequestDelegate {
public:
    virtual ~FacebookRequestDelegate() = default;
    virtual void requestLoading(FacebookRequest* request) { (void)request; }
    virtual void requestDidReceiveResponse(FacebookRequest* request, QNetworkReply* response) {
        (void)request;
        (void)response;
    }
    virtual void requestDidFailWithError(FacebookRequest* request, const QString& error) {
        (void)request;
        (void)error;
    }
    // The reply parsed as JSON: an object or an array.
    virtual void requestDidLoad(FacebookRequest* request, const QJsonValue& result) {
        (void)request;
        (void)result;
    }
    // The reply as it came, before it is parsed.
    virtual void requestDidLoadRawResponse(FacebookRequest* request, const QByteArray& data) {
        (void)request;
        (void)data;
    }
};

// One call of the Graph or REST interface of Facebook: sent when made, answered once through
// its delegate, then deleted (later, on the event loop). Keep it in a QPointer to look at it
// afterwards. Main thread.
class FacebookRequest : public QObject {
    Q_OBJECT
public:
    enum class State { Loading, Complete, Failed };

    ~FacebookRequest() override;

    // The address carries the access token: it is never logged.
    const QUrl& url() const { return urlValue; }
    const QString& httpMethod() const { return httpMethodValue; }
    const QVariantMap& params() const { return paramsValue; }
    State state() const { return stateValue; }
    // The HTTP status of the reply, 0 until it arrived.
    int responseStatus() const { return status; }

private:
    friend class FacebookClient;

    FacebookRequest(const QUrl& url, const QString& httpMethod, const QVariantMap& params,
                    FacebookRequestDelegate* delegate, QObject* parent);
    void send(QNetworkAccessManager& manager);
    void finished();
    void fail(const QString& error);

    QUrl urlValue;
    QString httpMethodValue;
    QVariantMap paramsValue;
    FacebookRequestDelegate* delegate;
    QPointer<QNetworkReply> reply;
    State stateValue = State::Loading;
    int status = 0;
};
