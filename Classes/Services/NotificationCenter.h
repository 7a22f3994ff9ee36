#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <vector>

// The names the app posts.
namespace Notifications {
// Posted at the start and again at the end of handling a successful registration.
inline const QString GandryRegistered = QStringLiteral("GandryRegisteredNotification");
// Posted when the client reports that it is disconnected.
inline const QString GandryDisconnected = QStringLiteral("GandryDisconnectedNotification");
// Posted by the friends model after every change of its lists.
inline const QString FriendsArrayChanged = QStringLiteral("kFriendsArrayChangedNotification");
} // namespace Notifications

// A posted notification: its name, the object that posted it (may be null) and extra values.
struct Notification {
    QString name;
    QPointer<QObject> object;
    QVariantMap userInfo;
};

// The app's one notification centre. Observers register a handler for a name; a post runs
// every handler registered for the name, in registration order, on the main thread: at once
// when posted there, queued when posted from another thread. An observer leaves when it is
// destroyed, so no handler runs for a gone observer.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Main thread only.
    void addObserver(QObject* observer, const QString& name, Handler handler);
    // Removes the observer's handlers for the name, or all of its handlers when name is empty.
    void removeObserver(QObject* observer, const QString& name = QString());

    // Any thread.
    void postNotification(const QString& name, QObject* object = nullptr,
                          const QVariantMap& userInfo = QVariantMap());

private:
    struct Registration {
        quint64 id;
        QPointer<QObject> observer;
        QString name;
        Handler handler;
    };

    void deliver(const Notification& notification);
    bool registered(quint64 id) const;
    void forget(QObject* observer);

    std::vector<Registration> registrations;
    quint64 nextId = 1;
};
