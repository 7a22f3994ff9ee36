#include "Classes/Talk/AlertsViewController.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Talk/DisplayFonts.h"

#include <QtGui/QFontMetrics>

#include <algorithm>

#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>

namespace {

constexpr int StripWidth = 320;
constexpr int TimedMilliseconds = 4000;

// One row of the strip: twelve points, or what the bold 12-point font needs here, so that a line
// is never cut at the bottom.
int rowHeight() {
    const QFontMetrics metrics(DisplayFonts::boldSans(12));
    return std::max(12, metrics.ascent() + metrics.descent());
}

} // namespace

AlertsViewController::AlertsViewController(int ypos, QWidget* parent)
    : QWidget(parent), yposValue(ypos), tableView(new QListWidget(this)) {
    setGeometry(0, ypos, StripWidth, rowHeight());
    setAttribute(Qt::WA_TranslucentBackground);
    tableView->setObjectName(QStringLiteral("announceTableView"));
    tableView->setGeometry(0, 0, StripWidth, rowHeight());
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    tableView->setFocusPolicy(Qt::NoFocus);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setUniformItemSizes(true);
    tableView->setAttribute(Qt::WA_TransparentForMouseEvents);
    tableView->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }"
                                            "QListWidget::item { padding: 0px; border: none; }"));
    tableView->viewport()->setAutoFillBackground(false);
}

AlertsViewController::~AlertsViewController() {
    for (const NotificationPointer& notification : std::as_const(notificationsStack)) {
        if (notification->onTimer) {
            TimerService::shared().cancel(notification->onTimer);
        }
    }
}

bool AlertsViewController::isStickyType(std::int32_t type) {
    return type == TypeFloorSpeaker || type == TypeWhisper || type == TypeFriendWhisper;
}

int AlertsViewController::timerMillisecondsForType(std::int32_t type) {
    return (type == TypeFriendTuned || type == TypeFriendRequest) ? TimedMilliseconds : 0;
}

QColor AlertsViewController::textColorForType(std::int32_t type) {
    // 230/255 and 179/255 greys; type 0 (and any other) black.
    switch (type) {
    case TypeFloorSpeaker:
        return QColor::fromRgbF(0.902f, 0.902f, 0.902f, 1.0f);
    case TypeWhisper:
    case TypeFriendWhisper:
    case TypeFriendTuned:
    case TypeFriendRequest:
        return QColor::fromRgbF(0.702f, 0.702f, 0.702f, 1.0f);
    default:
        return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

std::int32_t AlertsViewController::showAlertMessageType(const QString& message, std::int32_t type) {
    auto notification = NotificationPointer::create();
    notification->type = type;
    notification->message = message;
    notification->notificationId = ++lastNotificationId;
    notificationIds.insert(notification->notificationId, notification);

    qsizetype index = 0;
    if (!isStickyType(type) && !notificationsStack.isEmpty()) {
        const NotificationPointer head = notificationsStack.first();
        if (!isStickyType(head->type) || head->onTimer) {
            index = notificationsStack.size();
        } else {
            // A sticky head without a running timer yields the line and waits at the end.
            addNotificationIndex(head, notificationsStack.size());
            removeNotificationAtIndex(0);
            index = 0;
        }
    }
    addNotificationIndex(notification, index);
    return notification->notificationId;
}

void AlertsViewController::hideAlertMessage(std::int32_t notificationId) {
    const NotificationPointer notification = notificationIds.value(notificationId);
    if (!notification) {
        appLog(QStringLiteral("notification != nil"));
        return;
    }
    const qsizetype index = notificationsStack.indexOf(notification);
    if (index < 0) {
        appLog(QStringLiteral("index != NSNotFound"));
        return;
    }
    if (notification->onTimer) {
        TimerService::shared().cancel(notification->onTimer);
        notification->onTimer = 0;
    }
    notificationIds.remove(notificationId);
    removeNotificationAtIndex(index);
}

void AlertsViewController::clear() {
    for (const NotificationPointer& notification : std::as_const(notificationsStack)) {
        if (notification->onTimer) {
            TimerService::shared().cancel(notification->onTimer);
            notification->onTimer = 0;
        }
    }
    notificationsStack.clear();
    notificationIds.clear();
    tableView->clear();
}

void AlertsViewController::addNotificationIndex(const NotificationPointer& notification, qsizetype index) {
    notificationsStack.insert(index, notification);
    auto* item = new QListWidgetItem(shownText(notification->message));
    item->setTextAlignment(Qt::AlignCenter);
    item->setFont(DisplayFonts::boldSans(12));
    item->setForeground(textColorForType(notification->type));
    item->setSizeHint(QSize(StripWidth, rowHeight()));
    tableView->insertItem(static_cast<int>(index), item);
    if (notificationsStack.size() > 1) {
        scrollToHead();
    }
    if (index == 0 && (notification->type == TypeFriendTuned || notification->type == TypeFriendRequest)) {
        startTimer(notification);
    }
}

void AlertsViewController::removeNotificationAtIndex(qsizetype index) {
    notificationsStack.removeAt(index);
    delete tableView->takeItem(static_cast<int>(index));
    if (notificationsStack.isEmpty()) {
        return;
    }
    scrollToHead();
    const NotificationPointer head = notificationsStack.first();
    if (!head->shown) {
        startTimer(head);
    }
}

void AlertsViewController::startTimer(const NotificationPointer& notification) {
    QWeakPointer<Notification> weak = notification;
    notification->onTimer =
        TimerService::shared().start(timerMillisecondsForType(notification->type), this, [this, weak]() {
            if (const NotificationPointer fired = weak.toStrongRef()) {
                onTimerFired(fired);
            }
        });
    notification->shown = true;
}

void AlertsViewController::onTimerFired(const NotificationPointer& notification) {
    notification->onTimer = 0;
    if (isStickyType(notification->type)) {
        if (!notificationsStack.isEmpty() && notificationsStack.first() == notification &&
            notificationsStack.size() > 1) {
            addNotificationIndex(notification, notificationsStack.size());
            removeNotificationAtIndex(0);
        }
        return;
    }
    hideAlertMessage(notification->notificationId);
}

void AlertsViewController::scrollToHead() {
    if (tableView->count() > 0) {
        tableView->scrollToItem(tableView->item(0), QAbstractItemView::PositionAtTop);
    }
}

QStringList AlertsViewController::stackMessages() const {
    QStringList messages;
    for (const NotificationPointer& notification : notificationsStack) {
        messages << notification->message;
    }
    return messages;
}

QList<std::int32_t> AlertsViewController::stackIds() const {
    QList<std::int32_t> ids;
    for (const NotificationPointer& notification : notificationsStack) {
        ids << notification->notificationId;
    }
    return ids;
}
