#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace TestSupport {

// Whether the screen is gone, once the deletions that closing screens left for later have run.
template <typename Screen>
bool gone(const QPointer<Screen>& screen) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return screen.isNull();
}

// Deletes every screen, sheet and alert lying in the window. Screens own alerts that lie beside
// them in the window: each goes at most once.
inline void deleteChildScreens(QWidget& window) {
    QList<QPointer<QWidget>> shown;
    for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        shown.append(child);
    }
    for (const QPointer<QWidget>& child : shown) {
        delete child.data();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace TestSupport
