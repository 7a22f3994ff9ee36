#include "Classes/Services/NotificationCenter.h"

#include "Classes/Services/MainThread.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter() {
    // Lives as long as the process; observers may still leave while the application ends.
    static NotificationCenter* const center = [] {
        auto* made = new NotificationCenter;
        // Deliveries are queued to this object, so it belongs to the main thread whichever
        // thread first asked for it.
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *center;
}

void NotificationCenter::addObserver(QObject* observer, const QString& name, Handler handler) {
    Q_ASSERT(MainThread::isMainThread());
    if (!observer || !handler) {
        return;
    }
    const bool known = std::any_of(registrations.begin(), registrations.end(),
                                   [observer](const Registration& entry) { return entry.observer == observer; });
    if (!known) {
        connect(observer, &QObject::destroyed, this, [this, observer] { forget(observer); });
    }
    registrations.push_back(Registration{nextId++, observer, name, std::move(handler)});
}

void NotificationCenter::removeObserver(QObject* observer, const QString& name) {
    Q_ASSERT(MainThread::isMainThread());
    std::erase_if(registrations, [&](const Registration& entry) {
        return entry.observer == observer && (name.isEmpty() || entry.name == name);
    });
    const bool stillKnown = std::any_of(registrations.begin(), registrations.end(),
                                        [observer](const Registration& entry) { return entry.observer == observer; });
    if (!stillKnown && observer) {
        disconnect(observer, &QObject::destroyed, this, nullptr);
    }
}

void NotificationCenter::forget(QObject* observer) {
    // The QPointer is already null while the observer is destroyed; entries are matched by
    // the address the connection recorded.
    std::erase_if(registrations, [observer](const Registration& entry) {
        return entry.observer.isNull() || entry.observer.data() == observer;
    });
}

void NotificationCenter::postNotification(const QString& name, QObject* object, const QVariantMap& userInfo) {
    Notification notification{name, object, userInfo};
    if (MainThread::isMainThread()) {
        deliver(notification);
    } else {
        MainThread::perform([this, notification] { deliver(notification); }, this);
    }
}

bool NotificationCenter::registered(quint64 id) const {
    return std::any_of(registrations.begin(), registrations.end(), [id](const Registration& entry) {
        return entry.id == id && !entry.observer.isNull();
    });
}

void NotificationCenter::deliver(const Notification& notification) {
    // Handlers may add or remove observers while the post runs: take the list first and skip
    // any entry removed on the way.
    std::vector<std::pair<quint64, Handler>> matching;
    for (const Registration& entry : registrations) {
        if (entry.name == notification.name && !entry.observer.isNull()) {
            matching.emplace_back(entry.id, entry.handler);
        }
    }
    for (const auto& [id, handler] : matching) {
        if (registered(id)) {
            handler(notification);
        }
    }
}
