#include "Classes/Channel/ChannelChangeTopicViewController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/URLRequestViewController.h"

#include <QtCore/QJsonObject>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace {
const QString table = QStringLiteral("ChannelChangeTopicViewController");
}

ChannelChangeTopicViewController::ChannelChangeTopicViewController(QWidget* parent)
    : DismissableNavigationViewController(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("topicField"));
    column->addWidget(field);
    column->addStretch(1);
    connect(field, &QLineEdit::returnPressed, this, [this] { topicFieldShouldReturn(); });
}

ChannelChangeTopicViewController::~ChannelChangeTopicViewController() = default;

void ChannelChangeTopicViewController::showEvent(QShowEvent* event) {
    DismissableNavigationViewController::showEvent(event);
    if (!started) {
        started = true;
        start();
    }
}

QList<QPair<QString, QString>> ChannelChangeTopicViewController::requestParameters(bool withTopic) const {
    Settings& settings = Settings::sharedSettings();
    const QString token = settings.facebookAccessToken();
    QList<QPair<QString, QString>> parameters{
        {QStringLiteral("authtype"), settings.signinType()},
        {QStringLiteral("username"), settings.username()},
        {QStringLiteral("password"), settings.password()},
        {QStringLiteral("fbtoken"), token.isNull() ? QString() : token},
        {QStringLiteral("udid"), QString()},
        {QStringLiteral("frequency"), formatText(QStringLiteral("%d"), {frequencyValue})},
    };
    if (withTopic) {
        parameters.append({QStringLiteral("topic"), field->text()});
    }
    return parameters;
}

void ChannelChangeTopicViewController::start() {
    setWindowTitle(StringTable::text(table, QStringLiteral("NAVBAR_TITLE")));
    runner = URLRequestViewController::create();
    runner->setRequestTitle(StringTable::text(table, QStringLiteral("PROCESSING_FETCH_LABEL")));
    runner->setAutoUndisplay(false);
    fetchingValue = true;
    runner->startRequestParametersDelegate(QStringLiteral("Purchase/GetChannelTopic.php"), requestParameters(false),
                                           this);
}

void ChannelChangeTopicViewController::URLRequestSuccessful(const QJsonValue& result) {
    runner->undisplay();
    if (fetchingValue) {
        field->setText(result.toObject().value(QStringLiteral("topic")).toString());
        field->setFocus();
        return;
    }
    ScreenNavigation::pop(this);
}

bool ChannelChangeTopicViewController::topicFieldShouldReturn() {
    if (field->text().isEmpty()) {
        blankAlert = AlertView::fromTable(this, table, QStringLiteral("ALERT_BLANK_TOPIC_TITLE"),
                                          StringTable::text(table, QStringLiteral("ALERT_BLANK_TOPIC_BODY")),
                                          QStringLiteral("ALERT_BLANK_TOPIC_BUTTON_CANCEL"),
                                          {QStringLiteral("ALERT_BLANK_TOPIC_BUTTON_YES")});
        blankAlert->setAttribute(Qt::WA_DeleteOnClose);
        connect(blankAlert, &AlertView::clickedButtonAtIndex, this,
                &ChannelChangeTopicViewController::blankTopicAnswered);
        blankAlert->show();
        return false;
    }
    field->clearFocus();
    doSaveRequest();
    return true;
}

void ChannelChangeTopicViewController::blankTopicAnswered(int index) {
    if (index == 1) {
        doSaveRequest();
        field->clearFocus();
    }
}

void ChannelChangeTopicViewController::doSaveRequest() {
    runner->setRequestTitle(StringTable::text(table, QStringLiteral("PROCESSING_SAVE_LABEL")));
    runner->startRequestParametersDelegate(QStringLiteral("Purchase/SetChannelTopic.php"), requestParameters(true),
                                           this);
    fetchingValue = false;
}

void ChannelChangeTopicViewController::URLRequestFailed(const QString& message) {
    failedAlert = AlertView::fromTable(this, table, QStringLiteral("ALERT_URL_REQUEST_FAILED_TITLE"), message,
                                       QStringLiteral("ALERT_URL_REQUEST_FAILED_BUTTON_DISMISS"), {});
    failedAlert->setAttribute(Qt::WA_DeleteOnClose);
    connect(failedAlert, &AlertView::clickedButtonAtIndex, this, [this] { ScreenNavigation::pop(this); });
    failedAlert->show();
}

void ChannelChangeTopicViewController::URLRequestCancelled() { ScreenNavigation::pop(this); }

void ChannelChangeTopicViewController::URLRequestAttachView(QWidget* progressView) {
    QWidget* host = ScreenNavigation::overlayHost(this);
    progressView->setParent(host);
    progressView->setGeometry(host->rect());
    progressView->show();
    progressView->raise();
}
