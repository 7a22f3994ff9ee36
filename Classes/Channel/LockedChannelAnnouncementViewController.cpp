#include "Classes/Channel/LockedChannelAnnouncementViewController.h"

#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/ViewFade.h"

#include "GandryClientFrequencyLocksService.zelk.h"
#include "SendLockedFrequencyAnnouncementRequest.pb.h"

#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString table = QStringLiteral("LockedChannelAnnouncementViewController");
// "@NNN: " stays as it is.
constexpr int prefixLength = 6;

} // namespace

bool GuardedTextView::allowed(int location, int length, const QString& replacement) const {
    return !shouldChange || shouldChange(location, length, replacement);
}

void GuardedTextView::keyPressEvent(QKeyEvent* event) {
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int selected = cursor.selectionEnd() - start;
    int location = start;
    int length = selected;
    QString replacement;
    if (event->key() == Qt::Key_Backspace) {
        if (selected == 0) {
            location = start - 1;
            length = 1;
        }
    } else if (event->key() == Qt::Key_Delete) {
        length = selected == 0 ? 1 : selected;
    } else if (event->matches(QKeySequence::Paste)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        replacement = event->text();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        replacement = QStringLiteral("\n");
    } else {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (location < 0 || !allowed(location, length, replacement)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void GuardedTextView::insertFromMimeData(const QMimeData* source) {
    const QTextCursor cursor = textCursor();
    if (allowed(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), source->text())) {
        QPlainTextEdit::insertFromMimeData(source);
    }
}

LockedChannelAnnouncementViewController::LockedChannelAnnouncementViewController(
    const TalkScreenHandle& talkScreen, QWidget* parent)
    : DismissableNavigationViewController(parent), talkScreen(talkScreen) {
    talkScreen.closeWithTalkScreen(this);
    body = formatText(QStringLiteral("@%03d: "), {talkScreen.frequency()});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    textView = new GuardedTextView(this);
    textView->setObjectName(QStringLiteral("messageTextView"));
    column->addWidget(textView, 1);
    counter = new QLabel(this);
    counter->setObjectName(QStringLiteral("counterLabel"));
    counter->setAlignment(Qt::AlignRight);
    setTextColor(counter, Qt::white);
    counter->setGraphicsEffect(new QGraphicsOpacityEffect(counter));
    column->addWidget(counter);

    setWindowTitle(StringTable::text(table, QStringLiteral("NAV_TITLE")));
    QPushButton* send = installRightBarButton(this, StringTable::text(table, QStringLiteral("BUTTON_SEND_ANNOUNCEMENT")));
    send->setDefault(true);
    connect(send, &QPushButton::clicked, this, &LockedChannelAnnouncementViewController::sendPressed);
    textView->setPlainText(body);
    textView->moveCursor(QTextCursor::End);
    textView->setChangeCheck([this](int location, int length, const QString& replacement) {
        return shouldChangeTextInRange(location, length, replacement);
    });
    textView->setFocus();
    flashCounter();
    bridge = std::make_unique<PendingRequestViewController>(this);
}

LockedChannelAnnouncementViewController::~LockedChannelAnnouncementViewController() = default;

void LockedChannelAnnouncementViewController::flashCounter() {
    counter->setText(formatText(QStringLiteral("%d"),
                                {maxMessageLength() - static_cast<int>(textView->toPlainText().size())}));
    static_cast<QGraphicsOpacityEffect*>(counter->graphicsEffect())->setOpacity(1.0);
    counterHideTimer.start(2000, false, [this] { hideCounterFired(); });
}

void LockedChannelAnnouncementViewController::hideCounterFired() {
    counterHideTimer.stop();
    const qreal now = static_cast<QGraphicsOpacityEffect*>(counter->graphicsEffect())->opacity();
    ViewFade::fade(counter, now, 0.3, nullptr);
}

bool LockedChannelAnnouncementViewController::shouldChangeTextInRange(int location, int length,
                                                                      const QString& replacement) {
    flashCounter();
    const qsizetype resulting = textView->toPlainText().size() - length + replacement.size();
    return location >= prefixLength && resulting <= maxMessageLength();
}

void LockedChannelAnnouncementViewController::sendPressed() {
    textView->clearFocus();
    bridge->startInView(ScreenNavigation::overlayHost(this));
}

void LockedChannelAnnouncementViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    SendLockedFrequencyAnnouncementRequest request;
    request.set_frequency(static_cast<uint32_t>(talkScreen.frequency()));
    request.set_message(textView->toPlainText().toStdString());
    const bool sent = callService(&CDistributedGandryClient::getGandryClientFrequencyLocksService, talkScreen,
                                  [&](CGandryClientFrequencyLocksService& service, CRpcEndPoint* endPoint) {
                                      service.sendLockedFrequencyAnnouncement(endPoint, request,
                                                                              requestBridge->notificationCallback());
                                  });
    if (!sent) {
        requestBridge->dismiss();
        textView->setFocus();
    }
}

void LockedChannelAnnouncementViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* requestBridge,
                                                                           const RefCountedObjectWrapper&,
                                                                           const CRpcClientHandle*) {
    requestBridge->dismiss();
    ScreenNavigation::pop(this);
}

void LockedChannelAnnouncementViewController::rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) {
    textView->setFocus();
}

void LockedChannelAnnouncementViewController::pendingRequestCancelled(PendingRequestViewController*) {
    textView->setFocus();
}
