#include "Classes/Channel/LockedChannelAnnouncementViewController.h"

#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/TextChangeGuard.h"
#include "Classes/Services/ViewFade.h"

#include "GandryClientFrequencyLocksService.zelk.h"
#include "SendLockedFrequencyAnnouncementRequest.pb.h"

#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString table = QStringLiteral("LockedChannelAnnouncementViewController");
// "@NNN: " stays as it is.
constexpr int prefixLength = 6;

} // namespace

LockedChannelAnnouncementViewController::LockedChannelAnnouncementViewController(const TalkScreenLinks& links,
                                                                                 QWidget* parent)
    : DismissableNavigationViewController(parent), links(links) {
    body = formatText(QStringLiteral("@%03d: "), {links.displayedFrequency()});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    textView = new QPlainTextEdit(this);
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
    guard = new TextChangeGuard(textView, [this](int location, int length, const QString& replacement) {
        return shouldChangeTextInRange(location, length, replacement);
    });
    guard->setText(body);
    textView->moveCursor(QTextCursor::End);
    textView->setFocus();
    flashCounter();
    bridge = std::make_unique<PendingRequestViewController>(this);
}

LockedChannelAnnouncementViewController::~LockedChannelAnnouncementViewController() = default;

void LockedChannelAnnouncementViewController::flashCounter() {
    // The count before the edit being checked.
    counter->setText(formatText(QStringLiteral("%d"),
                                {maxMessageLength() - static_cast<int>(guard->acceptedText().size())}));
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
    const qsizetype resulting = guard->acceptedText().size() - length + replacement.size();
    return location >= prefixLength && resulting <= maxMessageLength();
}

void LockedChannelAnnouncementViewController::sendPressed() {
    textView->clearFocus();
    bridge->startInView(ScreenNavigation::overlayHost(this));
}

void LockedChannelAnnouncementViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    SendLockedFrequencyAnnouncementRequest request;
    request.set_frequency(static_cast<uint32_t>(links.displayedFrequency()));
    request.set_message(textView->toPlainText().toStdString());
    const bool sent = callService(&CDistributedGandryClient::getGandryClientFrequencyLocksService, links.gandryClient,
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
