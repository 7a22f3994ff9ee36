#include "Classes/Services/WebAPI.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/Settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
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

namespace {

const char* const tooLongProperty = "zelkAnswerTooLong";

} // namespace

void limitAnswerLength(QNetworkReply* reply, qint64 maximum) {
    // The reply stops taking data from the connection once twice the limit waits in it (it may
    // stop short of a size it is given, by up to a network read, so once past the limit it
    // must still take more for the check below to see it).
    reply->setReadBufferSize(2 * maximum);
    auto check = [reply, maximum](qint64 arrived) {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        const bool tooLong = arrived > maximum || reply->bytesAvailable() > maximum ||
                             (announced.isValid() && announced.toLongLong() > maximum);
        if (tooLong && !answerTooLong(reply) && reply->isRunning()) {
            reply->setProperty(tooLongProperty, true);
            appLog(QStringLiteral("Web answer longer than %1 bytes cut off").arg(maximum));
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [check] { check(0); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [check](qint64 received, qint64) { check(received); });
}

bool answerTooLong(const QNetworkReply* reply) {
    return reply->property(tooLongProperty).toBool();
}

} // namespace WebAPI
