#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

class QNetworkReply;

// A failure of a Twitter request: domain "HTTP" for an answer of the service with an error
// status (the answer's body under "body" in userInfo), another domain (such as "Network") with
// a description for a request that got no answer.
struct TwitterError {
    QString domain;
    int code = 0;
    QVariantMap userInfo;
    QString localizedDescription;
};

// An access token of the user, as the service handed it out.
struct TwitterAccessToken {
    QString key;
    QString secret;
};

// Hears how the Twitter client's requests went, on the main thread.
class TwitterEngineDelegate {
public:
    virtual ~TwitterEngineDelegate() = default;
    virtual void accessTokenReceived(const TwitterAccessToken& token, const QString& identifier) = 0;
    virtual void requestSucceeded(const QString& identifier) = 0;
    virtual void requestFailed(const QString& identifier, const TwitterError& error) = 0;
};

// Our own client of the Twitter service, as far as the app uses it: an access token for a
// user name and password (xAuth), a status update and following an account, each request
// signed with OAuth 1.0 HMAC-SHA1 (RFC 5849) and sent over verified TLS (the web API's trust).
// Every address and the consumer key and secret are configured values. Main thread.
class TwitterEngine : public QObject {
    Q_OBJECT
public:
    using Parameters = QList<QPair<QString, QString>>;

    explicit TwitterEngine(TwitterEngineDelegate* delegate, QObject* parent = nullptr);
    ~TwitterEngine() override;

    void setConsumerKeySecret(const QString& key, const QString& secret);
    // Each request answers an identifier that its reports carry.
    QString getXAuthAccessTokenForUsernamePassword(const QString& username, const QString& password);
    void setAccessToken(const TwitterAccessToken& token) { accessToken = token; }
    QString sendUpdate(const QString& status);
    // Follows the account with the screen name.
    QString enableUpdatesFor(const QString& screenName);
    // Abandons every outstanding request; none of them reports anything.
    void closeAllConnections();
    int numberOfConnections() const;

    // The value of the Authorization header of a request signed with HMAC-SHA1: the OAuth
    // parameters and the signature over the method, the address (its query included) and the
    // form parameters of the body.
    static QByteArray authorizationHeader(const QByteArray& method, const QUrl& url, const Parameters& bodyParameters,
                                          const QString& consumerKey, const QString& consumerSecret,
                                          const QString& token, const QString& tokenSecret, const QString& nonce,
                                          const QString& timestamp);

private:
    enum class Kind { AccessToken, Plain };
    QString post(const QString& address, const Parameters& parameters, Kind kind);
    void finished(QNetworkReply* reply, Kind kind, const QString& identifier);

    TwitterEngineDelegate* delegate;
    QString consumerKey;
    QString consumerSecret;
    TwitterAccessToken accessToken;
    QList<QPointer<QNetworkReply>> replies;
    int nextIdentifier = 1;
};
