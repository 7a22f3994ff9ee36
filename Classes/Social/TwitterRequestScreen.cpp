#include "Classes/Social/TwitterRequestScreen.h"

#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

TwitterRequestScreen::TwitterRequestScreen(const QString& table, QWidget* parent)
    : QWidget(parent), table(table),
      bridge(std::make_unique<PendingRequestViewController>(
          this, StringTable::text(table, QStringLiteral("PROCESSING_REQUEST")))) {}

TwitterRequestScreen::~TwitterRequestScreen() = default;

TwitterEngine& TwitterRequestScreen::newEngine() {
    engine = std::make_unique<TwitterEngine>(this);
    const Settings& settings = Settings::sharedSettings();
    engine->setConsumerKeySecret(settings.twitterConsumerKey(), settings.twitterConsumerSecret());
    return *engine;
}

void TwitterRequestScreen::rpcRequestDoneResponseHandle(PendingRequestViewController* request,
                                                        const RefCountedObjectWrapper& response,
                                                        const CRpcClientHandle* handle) {
    (void)request;
    (void)response;
    (void)handle;
}

void TwitterRequestScreen::rpcFailedHandle(PendingRequestViewController* request, const CRpcClientHandle* handle) {
    (void)request;
    (void)handle;
}

void TwitterRequestScreen::requestFailed(const QString& identifier, const TwitterError& error) {
    (void)identifier;
    bridge->dismiss();
    const QString unknown = StringTable::text(table, QStringLiteral("ALERT_REQUEST_FAILURE_UNKNOWN_ERROR"));
    QString message;
    if (error.domain == QLatin1String("HTTP")) {
        const QString body = error.userInfo.value(QStringLiteral("body")).toString();
        const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8());
        if (body.isEmpty()) {
            message = unknown;
        } else if (json.isObject()) {
            const QJsonValue text = json.object().value(QStringLiteral("error"));
            message = text.isString() ? text.toString() : unknown;
        } else {
            message = body;
        }
    } else {
        message = error.localizedDescription;
    }
    delete failureAlertView.data();
    // The service's text fills the format; it is never read as one.
    failureAlertView = AlertView::fromTable(
        this, table, QStringLiteral("ALERT_REQUEST_FAILURE_TITLE"),
        formatText(StringTable::text(table, QStringLiteral("ALERT_REQUEST_FAILURE_BODY")), {message}), QString(),
        {QStringLiteral("ALERT_REQUEST_FAILURE_BUTTON_DISMISS")});
    connect(failureAlertView, &AlertView::clickedButtonAtIndex, this, [this] {
        if (AlertView* answered = failureAlertView) {
            failureAlertView = nullptr;
            answered->deleteLater();
        }
        failureAlertDismissed();
    });
    failureAlertView->show();
}
