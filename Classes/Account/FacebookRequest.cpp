#include "Classes/Account/FacebookRequest.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/WebAPI.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonParseError>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace {

// The query of the parameters, each value escaped; its order is the map's (by name).
QByteArray encodedParameters(const QVariantMap& params) {
    QByteArray query;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        if (!query.isEmpty()) {
            query += '&';
        }
        query += WebAPI::encodedValue(it.key()) + '=' + WebAPI::encodedValue(it.value().toString());
    }
    return query;
}

// An object or an array as it is; a bare value (the REST methods answer "true") as the object
// {"result": value}.
bool parsedReply(const QByteArray& data, QJsonValue& result) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error == QJsonParseError::NoError) {
        result = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        return true;
    }
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + data + ']', &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1) {
        return false;
    }
    result = QJsonObject{{QStringLiteral("result"), wrapped.array().first()}};
    return true;
}

} // namespace

FacebookRequest::FacebookRequest(const QUrl& url, const QString& httpMethod, const QVariantMap& params,
                                 FacebookRequestDelegate* delegate, QObject* parent)
    : QObject(parent), urlValue(url), httpMethodValue(httpMethod.isEmpty() ? QStringLiteral("GET") : httpMethod.toUpper()),
      paramsValue(params), delegate(delegate) {}

FacebookRequest::~FacebookRequest() {
    // A request dropped before its answer (its client went) takes its reply along.
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void FacebookRequest::send(QNetworkAccessManager& manager) {
    const QByteArray parameters = encodedParameters(paramsValue);
    const bool inQuery = httpMethodValue == QLatin1String("GET") || httpMethodValue == QLatin1String("DELETE");
    if (inQuery) {
        QByteArray address = urlValue.toEncoded();
        if (!parameters.isEmpty()) {
            address += (urlValue.hasQuery() ? '&' : '?') + parameters;
        }
        urlValue = QUrl::fromEncoded(address, QUrl::StrictMode);
    }
    if (!WebAPI::isSecure(urlValue)) {
        // The access token never travels in the clear; reported once the caller has its request.
        QTimer::singleShot(0, this, [this] { fail(QStringLiteral("The Facebook address is not an HTTPS address")); });
        return;
    }
    QNetworkRequest request(urlValue);
    request.setSslConfiguration(WebAPI::sslConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!inQuery) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    }
    reply = manager.sendCustomRequest(request, httpMethodValue.toLatin1(), inQuery ? QByteArray() : parameters);
    connect(reply, &QNetworkReply::finished, this, &FacebookRequest::finished);
    WebAPI::limitAnswerLength(reply);
    if (delegate) {
        delegate->requestLoading(this);
    }
}

void FacebookRequest::finished() {
    QNetworkReply* answered = reply;
    reply = nullptr;
    answered->deleteLater();
    status = answered->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && delegate) {
        delegate->requestDidReceiveResponse(this, answered);
    }
    // The reply's own error text names the address, and with it the access token: it is
    // described here without it.
    if (WebAPI::answerTooLong(answered)) {
        fail(QStringLiteral("The Facebook reply is too long"));
        return;
    }
    if (status >= 400) {
        fail(QStringLiteral("The Facebook server answered with HTTP status %1").arg(status));
        return;
    }
    if (answered->error() != QNetworkReply::NoError) {
        fail(QStringLiteral("The Facebook request failed (network error %1)").arg(int(answered->error())));
        return;
    }
    const QByteArray data = answered->readAll();
    if (delegate) {
        delegate->requestDidLoadRawResponse(this, data);
    }
    QJsonValue result;
    if (!parsedReply(data, result)) {
        fail(QStringLiteral("The Facebook reply is not JSON"));
        return;
    }
    stateValue = State::Complete;
    if (delegate) {
        delegate->requestDidLoad(this, result);
    }
    deleteLater();
}

void FacebookRequest::fail(const QString& error) {
    stateValue = State::Failed;
    appLog(QStringLiteral("Facebook request: ") + error);
    if (delegate) {
        delegate->requestDidFailWithError(this, error);
    }
    deleteLater();
}
