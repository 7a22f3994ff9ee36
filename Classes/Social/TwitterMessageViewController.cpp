#include "Classes/Social/TwitterMessageViewController.h"

#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/TextChangeGuard.h"
#include "Classes/Services/ViewFade.h"
#include "ui_TwitterMessage.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace {

const QString tableName = QStringLiteral("TwitterMessageViewController");
constexpr int tweetLength = 140;
constexpr int counterHideMilliseconds = 2000;

} // namespace

const QString TwitterMessageViewController::hashtagSuffix = QStringLiteral(" #Zelk");

TwitterMessageViewController::TwitterMessageViewController(QWidget* parent)
    : TwitterRequestScreen(tableName, parent), ui(std::make_unique<Ui::TwitterMessage>()),
      maximum(tweetLength - static_cast<int>(hashtagSuffix.size())) {
    ui->setupUi(this);
    connect(ui->tweetButton, &QPushButton::clicked, this, &TwitterMessageViewController::tweetPressed);
    connect(ui->cancelButton, &QPushButton::clicked, this, &TwitterMessageViewController::cancelPressed);
    // Every edit, typed or not (pasted, dropped, an input method's), stays in the limit.
    guard = new TextChangeGuard(ui->messageTextView,
                                [this](int, int length, const QString& replacement) { return acceptsEdit(length, replacement); });
    ui->messageTextView->installEventFilter(this);
    ui->messageTextView->setFocus();
    flashCounter();
}

TwitterMessageViewController::~TwitterMessageViewController() {
    if (counterHideTimer != 0) {
        TimerService::shared().cancel(counterHideTimer);
    }
}

QPlainTextEdit* TwitterMessageViewController::messageTextView() const { return ui->messageTextView; }
QLabel* TwitterMessageViewController::counterLabel() const { return ui->counterLabel; }

void TwitterMessageViewController::setMessageBody(const QString& value) {
    messageBodyValue = value;
    guard->setText(value);
    ui->messageTextView->moveCursor(QTextCursor::End);
    flashCounter();
}

void TwitterMessageViewController::flashCounter() {
    // The count before the edit being checked.
    ui->counterLabel->setText(QString::number(maximum - guard->acceptedText().size()));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(ui->counterLabel->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(ui->counterLabel);
        ui->counterLabel->setGraphicsEffect(effect);
    }
    effect->setOpacity(1.0);
    if (counterHideTimer != 0) {
        TimerService::shared().cancel(counterHideTimer);
    }
    counterHideTimer = TimerService::shared().start(counterHideMilliseconds, this, [this] { hideCounterFired(); });
}

void TwitterMessageViewController::hideCounterFired() {
    counterHideTimer = 0;
    ViewFade::fade(ui->counterLabel, 1.0, 0.3, {});
}

bool TwitterMessageViewController::acceptsEdit(int replaced, const QString& inserted) {
    flashCounter();
    return guard->acceptedText().size() - replaced + inserted.size() <= maximum;
}

bool TwitterMessageViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->messageTextView && event->type() == QEvent::KeyRelease) {
        ui->counterLabel->setText(QString::number(maximum - ui->messageTextView->toPlainText().size()));
    }
    return QWidget::eventFilter(watched, event);
}

void TwitterMessageViewController::tweetPressed() {
    ui->messageTextView->clearFocus();
    bridge->startInView(this);
}

void TwitterMessageViewController::cancelPressed() { ModalPresentation::dismiss(this); }

void TwitterMessageViewController::rpcMakeRequest(PendingRequestViewController* request) {
    (void)request;
    Settings& settings = Settings::sharedSettings();
    // A new token for every post.
    newEngine().getXAuthAccessTokenForUsernamePassword(settings.twitterUsername(), settings.twitterPassword());
}

void TwitterMessageViewController::pendingRequestCancelled(PendingRequestViewController* request) {
    (void)request;
    if (engine) {
        engine->closeAllConnections();
    }
    engine.reset();
}

void TwitterMessageViewController::accessTokenReceived(const TwitterAccessToken& token, const QString& identifier) {
    (void)identifier;
    engine->setAccessToken(token);
    engine->sendUpdate(ui->messageTextView->toPlainText() + hashtagSuffix);
}

void TwitterMessageViewController::requestSucceeded(const QString& identifier) {
    (void)identifier;
    bridge->dismiss();
    ModalPresentation::dismiss(this);
}
