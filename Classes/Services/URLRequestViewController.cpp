#include "Classes/Services/URLRequestViewController.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/ViewFade.h"
#include "Classes/Services/WebAPI.h"
#include "ui_URLRequest.h"

#include <QtCore/QEvent>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringDecoder>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

const QString tableName = QStringLiteral("URLRequestViewController");
constexpr int transferTimeoutMs = 120 * 1000;

QPointer<QWidget>& rootWidgetSlot() {
    static QPointer<QWidget> root;
    return root;
}

// Whether the reply carries an answer of the server (any HTTP status), as opposed to a failure
// of the network, of TLS, or a cancel.
bool isServerAnswer(const QNetworkReply& reply) {
    if (reply.error() == QNetworkReply::NoError) {
        return true;
    }
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        return false;
    }
    const int error = reply.error();
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

std::shared_ptr<URLRequestViewController> URLRequestViewController::create() {
    return std::shared_ptr<URLRequestViewController>(new URLRequestViewController());
}

URLRequestViewController::URLRequestViewController() = default;

URLRequestViewController::~URLRequestViewController() {
    // Nobody hears of a call that ends with its runner.
    blockSignals(true);
    dropConnection();
    delete progressView.data();
}

void URLRequestViewController::setRootWidget(QWidget* root) {
    rootWidgetSlot() = root;
}

QByteArray URLRequestViewController::requestURL(const QString& base, const QString& scriptPath,
                                                const Parameters& parameters) {
    QByteArray url = base.toUtf8() + '/' + scriptPath.toUtf8() + '?';
    bool first = true;
    for (const auto& [key, value] : parameters) {
        if (!first) {
            url += '&';
        }
        first = false;
        url += key.toUtf8() + '=' + WebAPI::encodedValue(value);
    }
    return url;
}

QString URLRequestViewController::formatErrorString(const QString& errorCode) {
    if (errorCode.isEmpty()) {
        return QString();
    }
    return StringTable::textOrNull(tableName, errorCode);
}

void URLRequestViewController::setRequestTitle(const QString& value) {
    title = value;
    if (ui) {
        ui->requestTitleLabel->setText(title);
    }
}

QWidget* URLRequestViewController::view() {
    if (!progressView) {
        progressView = new QWidget();
        ui = std::make_unique<Ui::URLRequest>();
        ui->setupUi(progressView);
        ui->requestTitleLabel->setText(title);
        connect(ui->cancelButton, &QPushButton::clicked, this, &URLRequestViewController::cancelPressed);
    }
    return progressView;
}

URLRequestViewControllerDelegate* URLRequestViewController::liveDelegate() const {
    const auto held = delegate.lock();
    return held ? *held : nullptr;
}

bool URLRequestViewController::startRequestParametersDelegate(const QString& script, const Parameters& parameters,
                                                              URLRequestViewControllerDelegate* newDelegate) {
    if (isLoading()) {
        // The running call keeps its screen and its reply.
        appLog(QStringLiteral("Web API: ") + script + QStringLiteral(" refused: ") + scriptPath +
               QStringLiteral(" still runs"));
        return false;
    }
    delegate = newDelegate ? newDelegate->guard() : std::weak_ptr<URLRequestViewControllerDelegate*>();
    scriptPath = script;

    const QUrl url = QUrl::fromEncoded(requestURL(WebAPI::base(), script, parameters), QUrl::StrictMode);
    if (!WebAPI::isSecure(url)) {
        // Only HTTPS ever carries the account's values.
        appLog(QStringLiteral("Web API: unable to request ") + script);
        if (auto* target = liveDelegate()) {
            target->URLRequestFailed(StringTable::text(tableName, QStringLiteral("GENERAL_UNABLE_TO_REQUEST")));
        }
        return false;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(transferTimeoutMs);
    request.setSslConfiguration(WebAPI::sslConfiguration());

    // The query carries the account's values: only the script is logged.
    appLog(QStringLiteral("Web API: requesting ") + script);
    theConnection = WebAPI::networkAccessManager().get(request);
    connect(theConnection, &QNetworkReply::finished, this, &URLRequestViewController::loadFinished);
    WebAPI::limitAnswerLength(theConnection);
    selfHold = shared_from_this();
    Q_EMIT loadingChanged(true);
    display();
    return true;
}

void URLRequestViewController::display() {
    if (stealthValue) {
        return;
    }
    QWidget* shown = view();
    auto* target = liveDelegate();
    if (target && (target->implementedMethods() & URLRequestViewControllerDelegate::AttachView)) {
        target->URLRequestAttachView(shown);
    } else {
        QWidget* root = rootWidgetSlot() ? rootWidgetSlot().data() : QApplication::activeWindow();
        // The active window may be the progress view itself, shown on its own before.
        if (root && root != shown && shown->parentWidget() != root) {
            shown->setParent(root);
        }
    }
    // The view covers whatever it lies in, so that nothing under it takes a press meanwhile.
    coverParent();
    shown->show();
    shown->raise();
    ViewFade::fade(shown, 0.0, 1.0, nullptr);
}

void URLRequestViewController::coverParent() {
    QWidget* shown = progressView;
    QWidget* host = shown ? shown->parentWidget() : nullptr;
    if (!host) {
        return;
    }
    shown->setGeometry(host->rect());
    host->removeEventFilter(this);
    host->installEventFilter(this);
}

bool URLRequestViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && progressView && watched == progressView->parentWidget()) {
        progressView->setGeometry(progressView->parentWidget()->rect());
    }
    return QObject::eventFilter(watched, event);
}

void URLRequestViewController::undisplay() {
    if (stealthValue || !progressView) {
        return;
    }
    QPointer<QWidget> shown = progressView;
    ViewFade::fade(shown, 1.0, 0.0, [shown] {
        if (shown) {
            shown->hide();
            shown->setParent(nullptr);
        }
    });
}

void URLRequestViewController::dropConnection() {
    if (QNetworkReply* reply = theConnection) {
        theConnection = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        if (reply->isRunning()) {
            reply->abort();
        }
        reply->deleteLater();
        Q_EMIT loadingChanged(false);
    }
}

void URLRequestViewController::releaseSelf() {
    // A call the delegate started from its report keeps the hold.
    if (selfHold && !isLoading()) {
        // Freed from the event loop, never from inside one of the runner's own calls.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [hold = std::move(selfHold)] {}, Qt::QueuedConnection);
        selfHold.reset();
    }
}

void URLRequestViewController::reportFailure(const QString& errorCode, const QString& message) {
    auto* target = liveDelegate();
    if (!target) {
        appLog(QStringLiteral("Web API: the screen of ") + scriptPath + QStringLiteral(" is gone; result dropped"));
        return;
    }
    const int methods = target->implementedMethods();
    if (methods & URLRequestViewControllerDelegate::FailedWithGandryError) {
        target->URLRequestFailedWithGandryErrorErrorMessage(errorCode, message);
    } else if (methods & URLRequestViewControllerDelegate::Failed) {
        target->URLRequestFailed(message);
    }
}

void URLRequestViewController::loadFailed(const QString& description) {
    appLog(QStringLiteral("Web API: ") + scriptPath + QStringLiteral(" failed: ") + description);
    undisplay();
    reportFailure(QString(), description);
}

void URLRequestViewController::loadFinished() {
    QNetworkReply* reply = theConnection;
    if (!reply) {
        return;
    }
    // An answer cut off for its length is a bad answer, not a failure of the network.
    const bool tooLong = WebAPI::answerTooLong(reply);
    const bool answered = isServerAnswer(*reply);
    const QString errorDescription = reply->errorString();
    const QByteArray body = answered ? reply->readAll() : QByteArray();
    dropConnection();

    if (!answered && !tooLong) {
        loadFailed(errorDescription);
        releaseSelf();
        return;
    }

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    QJsonParseError parseError{};
    const QJsonDocument document =
        tooLong || decoder.hasError() ? QJsonDocument() : QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (tooLong || decoder.hasError() || parseError.error != QJsonParseError::NoError || !document.isObject()) {
        appLog(QStringLiteral("Web API: invalid response to ") + scriptPath);
        reportFailure(QString(), StringTable::text(tableName, QStringLiteral("GENERAL_INVALID_RESPONSE")));
        undisplay();
        releaseSelf();
        return;
    }

    const QJsonObject answer = document.object();
    const QJsonValue status = answer.value(QStringLiteral("status"));
    if (!status.isUndefined() && !(status.isString() && status.toString() == QLatin1String("failure"))) {
        if (auto* target = liveDelegate()) {
            target->URLRequestSuccessful(answer.value(QStringLiteral("result")));
        } else {
            appLog(QStringLiteral("Web API: the screen of ") + scriptPath + QStringLiteral(" is gone; result dropped"));
        }
        if (autoUndisplayValue) {
            undisplay();
        }
    } else {
        const QJsonValue error = answer.value(QStringLiteral("error"));
        const QString errorCode = error.isString() ? error.toString() : QString();
        reportFailure(errorCode, formatErrorString(errorCode));
        undisplay();
    }
    releaseSelf();
}

void URLRequestViewController::cancelPressed() {
    undisplay();
    const bool wasLoading = theConnection != nullptr;
    dropConnection();
    if (auto* target = liveDelegate()) {
        if (target->implementedMethods() & URLRequestViewControllerDelegate::Cancelled) {
            target->URLRequestCancelled();
        }
    }
    if (wasLoading) {
        releaseSelf();
    }
}
