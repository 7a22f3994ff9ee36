#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtNetwork/QSslConfiguration>

class QUrl;

class QNetworkAccessManager;
class QNetworkReply;

// What every call of the maker's web API shares: its base address, how query values are
// escaped, and the TLS trust its certificate is checked against. Main thread.
namespace WebAPI {

// The configured base address, without a trailing slash.
QString base();

// Whether an address of the web API (or of any service the account's values go to) may be
// used: a valid HTTPS address with a host. Nothing is sent to any other, so that the user name,
// password and tokens never travel in the clear.
bool isSecure(const QUrl& url);

// A query value percent-encoded as UTF-8: letters, digits and "-._~" stay, every other byte
// becomes "%XX" with upper-case hexadecimal digits.
QByteArray encodedValue(const QString& value);

// The certificate authorities the web API is checked against: those of the configured CA file,
// or the system store when none is configured. Peer and host name are always verified.
QSslConfiguration sslConfiguration();

// The one network access manager of the web API calls, owned by the application.
QNetworkAccessManager& networkAccessManager();

// The most an answer of a web service (the web API, Facebook, Twitter) may hold: a few
// megabytes, far above what any of their answers needs. A longer one is cut off as it arrives
// and counts as a bad answer, so that a server cannot make the app hold its answer whole.
constexpr qint64 MaximumAnswerBytes = 4 * 1024 * 1024;

// Watches a reply from its start: once its announced length or what has arrived passes the
// limit, the reply is aborted (which finishes it) and marked, so that answerTooLong tells its
// finished handler. The reply never buffers more than twice the limit.
void limitAnswerLength(QNetworkReply* reply, qint64 maximum = MaximumAnswerBytes);
// Whether limitAnswerLength cut the reply off.
bool answerTooLong(const QNetworkReply* reply);

} // namespace WebAPI
