#include "Classes/Services/NavigationItem.h"

#include <QtCore/QEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

NavigationItem* NavigationItem::of(QWidget* screen) {
    if (!screen) {
        return nullptr;
    }
    if (auto* item = screen->findChild<NavigationItem*>(QString(), Qt::FindDirectChildrenOnly)) {
        return item;
    }
    return new NavigationItem(screen);
}

NavigationItem::NavigationItem(QWidget* screen) : QObject(screen), screen(screen) {
    screen->installEventFilter(this);
}

NavigationItem::~NavigationItem() {
    // A button the bar is showing leaves the bar with it.
    delete left.data();
    delete right.data();
}

QString NavigationItem::title() const { return hasOwnTitle ? ownTitle : screen->windowTitle(); }

void NavigationItem::setTitle(const QString& value) {
    ownTitle = value;
    hasOwnTitle = true;
    Q_EMIT changed();
}

void NavigationItem::setLeftBarButton(QAbstractButton* button) { replace(left, button); }

void NavigationItem::setRightBarButton(QAbstractButton* button) { replace(right, button); }

void NavigationItem::setHidesBackButton(bool value) {
    hidesBack = value;
    Q_EMIT changed();
}

void NavigationItem::replace(QPointer<QAbstractButton>& slot, QAbstractButton* button) {
    if (slot == button) {
        return;
    }
    QAbstractButton* old = slot.data();
    slot = button;
    if (button && button->parentWidget() == screen) {
        // Made in the screen's form: it belongs in the bar, not in the screen.
        button->hide();
        button->setParent(nullptr);
    }
    Q_EMIT changed();
    delete old;
}

bool NavigationItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == screen && event->type() == QEvent::WindowTitleChange && !hasOwnTitle) {
        Q_EMIT changed();
    }
    return QObject::eventFilter(watched, event);
}
