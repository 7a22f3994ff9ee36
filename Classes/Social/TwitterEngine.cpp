#include "Classes/Social/TwitterEngine.h"

#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/WebAPI.h"

#include <QtCore/QDateTime>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>

namespace {

using Parameters = TwitterEngine::Parameters;
using EncodedPairs = QList<QPair<QByteArray, QByteArray>>;

// RFC 3986 percent-encoding of the UTF-8 text, as OAuth signs it.
QByteArray encoded(const QString& value) { return WebAPI::encodedValue(value); }

QByteArray formBody(const Parameters& parameters) {
    QByteArray body;
    for (const auto& [name, value] : parameters) {
        if (!body.isEmpty()) {
            body += '&';
        }
        body += encoded(name) + '=' + encoded(value);
    }
    return body;
}

QString newNonce() {
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

// The address's query as decoded name/value pairs.
Parameters queryParameters(const QUrl& url) {
    Parameters found;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        found.append({name, value});
    }
    return found;
}

} // namespace

TwitterEngine::TwitterEngine(TwitterEngineDelegate* delegate, QObject* parent) : QObject(parent), delegate(delegate) {}

TwitterEngine::~TwitterEngine() { closeAllConnections(); }

void TwitterEngine::setConsumerKeySecret(const QString& key, const QString& secret) {
    consumerKey = key;
    consumerSecret = secret;
}

QByteArray TwitterEngine::authorizationHeader(const QByteArray& method, const QUrl& url,
                                              const Parameters& bodyParameters, const QString& consumerKey,
                                              const QString& consumerSecret, const QString& token,
                                              const QString& tokenSecret, const QString& nonce,
                                              const QString& timestamp) {
    Parameters oauth{{QStringLiteral("oauth_consumer_key"), consumerKey},
                     {QStringLiteral("oauth_nonce"), nonce},
                     {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
                     {QStringLiteral("oauth_timestamp"), timestamp},
                     {QStringLiteral("oauth_version"), QStringLiteral("1.0")}};
    if (!token.isEmpty()) {
        oauth.append({QStringLiteral("oauth_token"), token});
    }
    // The signature base string (RFC 5849, 3.4.1): the method, the base address and every
    // parameter, each encoded, sorted by name and then value.
    EncodedPairs all;
    for (const Parameters* source : {static_cast<const Parameters*>(&oauth), &bodyParameters}) {
        for (const auto& [name, value] : *source) {
            all.append({encoded(name), encoded(value)});
        }
    }
    for (const auto& [name, value] : queryParameters(url)) {
        all.append({encoded(name), encoded(value)});
    }
    std::sort(all.begin(), all.end());
    QByteArray normalised;
    for (const auto& [name, value] : all) {
        if (!normalised.isEmpty()) {
            normalised += '&';
        }
        normalised += name + '=' + value;
    }
    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    base.setHost(base.host().toLower());
    base.setScheme(base.scheme().toLower());
    if ((base.scheme() == QLatin1String("https") && base.port() == 443) ||
        (base.scheme() == QLatin1String("http") && base.port() == 80)) {
        base.setPort(-1);
    }
    const QByteArray baseString = method.toUpper() + '&' + encoded(base.toString(QUrl::FullyEncoded)) + '&' +
                                  encoded(QString::fromLatin1(normalised));
    const QByteArray key = encoded(consumerSecret) + '&' + encoded(tokenSecret);
    const QByteArray signature =
        QMessageAuthenticationCode::hash(baseString, key, QCryptographicHash::Sha1).toBase64();

    oauth.append({QStringLiteral("oauth_signature"), QString::fromLatin1(signature)});
    QByteArray header = "OAuth ";
    for (qsizetype index = 0; index < oauth.size(); ++index) {
        header += (index ? ", " : "") + encoded(oauth.at(index).first) + "=\"" + encoded(oauth.at(index).second) + '"';
    }
    return header;
}

QString TwitterEngine::post(const QString& address, const Parameters& parameters, Kind kind) {
    const QString identifier = QString::number(nextIdentifier++);
    const QUrl url(address);
    // Nothing is sent, the user's password least of all: without the app's consumer key and
    // secret (no build carries them; they are configured), or to an address that is not HTTPS.
    QString refusal;
    if (consumerKey.isEmpty() || consumerSecret.isEmpty()) {
        refusal = StringTable::text(QStringLiteral("TwitterEngine"), QStringLiteral("ERROR_NOT_CONFIGURED"));
    } else if (!WebAPI::isSecure(url)) {
        refusal = StringTable::text(QStringLiteral("TwitterEngine"), QStringLiteral("ERROR_NOT_SECURE"));
    }
    if (!refusal.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this, identifier, refusal] {
                delegate->requestFailed(identifier, TwitterError{QStringLiteral("Configuration"), 0, {}, refusal});
            },
            Qt::QueuedConnection);
        return identifier;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(WebAPI::sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Authorization",
                         authorizationHeader("POST", url, parameters, consumerKey, consumerSecret, accessToken.key,
                                             accessToken.secret, newNonce(),
                                             QString::number(QDateTime::currentSecsSinceEpoch())));
    QNetworkReply* reply = WebAPI::networkAccessManager().post(request, formBody(parameters));
    replies.append(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, kind, identifier] { finished(reply, kind, identifier); });
    WebAPI::limitAnswerLength(reply);
    return identifier;
}

QString TwitterEngine::getXAuthAccessTokenForUsernamePassword(const QString& username, const QString& password) {
    return post(Settings::sharedSettings().twitterAccessTokenURL(),
                {{QStringLiteral("x_auth_mode"), QStringLiteral("client_auth")},
                 {QStringLiteral("x_auth_password"), password},
                 {QStringLiteral("x_auth_username"), username}},
                Kind::AccessToken);
}

QString TwitterEngine::sendUpdate(const QString& status) {
    return post(Settings::sharedSettings().twitterStatusUpdateURL(), {{QStringLiteral("status"), status}}, Kind::Plain);
}

QString TwitterEngine::enableUpdatesFor(const QString& screenName) {
    return post(Settings::sharedSettings().twitterFollowURL(),
                {{QStringLiteral("follow"), QStringLiteral("true")}, {QStringLiteral("screen_name"), screenName}},
                Kind::Plain);
}

void TwitterEngine::closeAllConnections() {
    const QList<QPointer<QNetworkReply>> open = replies;
    replies.clear();
    for (const QPointer<QNetworkReply>& reply : open) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
}

int TwitterEngine::numberOfConnections() const {
    return static_cast<int>(std::count_if(replies.begin(), replies.end(), [](const auto& reply) { return !reply.isNull(); }));
}

void TwitterEngine::finished(QNetworkReply* reply, Kind kind, const QString& identifier) {
    replies.removeAll(reply);
    reply->deleteLater();
    const QByteArray body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (WebAPI::answerTooLong(reply)) {
        delegate->requestFailed(identifier, TwitterError{QStringLiteral("HTTP"), status, {},
                                                         QStringLiteral("The Twitter reply is too long")});
        return;
    }
    if (status == 0) {
        // No answer of the service: the connection or TLS failed.
        TwitterError error{QStringLiteral("Network"), static_cast<int>(reply->error()), {}, reply->errorString()};
        delegate->requestFailed(identifier, error);
        return;
    }
    if (status < 200 || status >= 300) {
        TwitterError error{QStringLiteral("HTTP"), status, {}, QString()};
        if (!body.isEmpty()) {
            error.userInfo.insert(QStringLiteral("body"), QString::fromUtf8(body));
        }
        delegate->requestFailed(identifier, error);
        return;
    }
    if (kind == Kind::AccessToken) {
        const QUrlQuery answer(QString::fromUtf8(body));
        TwitterAccessToken token{answer.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded),
                                 answer.queryItemValue(QStringLiteral("oauth_token_secret"), QUrl::FullyDecoded)};
        if (token.key.isEmpty()) {
            delegate->requestFailed(identifier, TwitterError{QStringLiteral("HTTP"), status,
                                                             {{QStringLiteral("body"), QString::fromUtf8(body)}}, {}});
            return;
        }
        delegate->accessTokenReceived(token, identifier);
        return;
    }
    delegate->requestSucceeded(identifier);
}
