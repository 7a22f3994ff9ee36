#include "Classes/Services/WebAPI.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/Settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QSslCertificate>

namespace WebAPI {

QString base() {
    QString address = Settings::sharedSettings().webAPIBase();
    while (address.endsWith(QLatin1Char('/'))) {
        address.chop(1);
    }
    return address;
}

bool isSecure(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QByteArray encodedValue(const QString& value) {
    // toPercentEncoding leaves exactly the unreserved characters and writes upper-case digits.
    return value.toUtf8().toPercentEncoding();
}

QSslConfiguration sslConfiguration() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = Settings::sharedSettings().webAPICAFile();
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (authorities.isEmpty()) {
            appLog(QStringLiteral("Web API: no certificate could be read from the configured CA file %1").arg(caFile));
        }
        // An unreadable file leaves no anchor at all, so nothing is trusted by mistake.
        configuration.setCaCertificates(authorities);
    }
    return configuration;
}

namespace {

QNetworkAccessManager* sharedManager = nullptr;

} // namespace

QNetworkAccessManager& networkAccessManager() {
    if (!sharedManager) {
        sharedManager = new QNetworkAccessManager(QCoreApplication::instance());
        sharedManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        // Goes while the application object still exists, not with its children after it: the
        // manager's network thread closes its TLS connections as it ends, and Qt's TLS layer
        // needs the application then.
        qAddPostRoutine([] {
            delete sharedManager;
            sharedManager = nullptr;
        });
    }
    return *sharedManager;
}

} // namespace WebAPI
