#pragma once

#include "Classes/Services/TimerService.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <cstdint>

class QListWidget;

// The talk screen's one-line announcement strip: a stack of announcements of which only the head
// row shows. Sticky announcements (types 1 to 3) stay until their caller hides them; timed ones
// (types 4 and 5) show for 4 s at the head and then go. The strip is the widget itself, 320 x 12
// at (0, ypos) in its parent. Main thread only.
class AlertsViewController : public QWidget {
    Q_OBJECT
public:
    // The announcement types.
    enum : std::int32_t {
        TypeUnused = 0,
        TypeFloorSpeaker = 1,
        TypeWhisper = 2,
        TypeFriendWhisper = 3,
        TypeFriendTuned = 4,
        TypeFriendRequest = 5,
    };

    // initWithYPosition.
    explicit AlertsViewController(int ypos, QWidget* parent = nullptr);
    ~AlertsViewController() override;

    // Shows the message and returns the announcement's id (1, 2, ... for the strip's life).
    std::int32_t showAlertMessageType(const QString& message, std::int32_t type);
    // Removes the announcement; an id never handed out or already hidden is logged and ignored.
    void hideAlertMessage(std::int32_t notificationId);
    // Removes every announcement at once and stops their timers; their ids are forgotten.
    void clear();

    int ypos() const { return yposValue; }
    QListWidget* announceTableView() const { return tableView; }
    // The messages in row order (index 0 is the visible head).
    QStringList stackMessages() const;
    // The ids in row order.
    QList<std::int32_t> stackIds() const;

    static bool isStickyType(std::int32_t type);
    // The timer of a type in milliseconds (0 for the sticky types).
    static int timerMillisecondsForType(std::int32_t type);
    static QColor textColorForType(std::int32_t type);

private:
    struct Notification {
        std::int32_t type = 0;
        std::int32_t notificationId = 0;
        QString message;
        TimerService::TimerId onTimer = 0;
        bool shown = false;
    };
    using NotificationPointer = QSharedPointer<Notification>;

    void addNotificationIndex(const NotificationPointer& notification, qsizetype index);
    void removeNotificationAtIndex(qsizetype index);
    void onTimerFired(const NotificationPointer& notification);
    void startTimer(const NotificationPointer& notification);
    void scrollToHead();

    int yposValue;
    QListWidget* tableView;
    QList<NotificationPointer> notificationsStack;
    QHash<std::int32_t, NotificationPointer> notificationIds;
    std::int32_t lastNotificationId = 0;
};
