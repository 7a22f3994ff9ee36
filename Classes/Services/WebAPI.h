#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtNetwork/QSslConfiguration>

class QUrl;

class QNetworkAccessManager;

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

} // namespace WebAPI
