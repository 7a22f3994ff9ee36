#include "Classes/Talk/UsersView.h"

#include <QtGui/QMouseEvent>

#include <cmath>

namespace {
constexpr qreal SwipeDistance = 50;
}

UsersView::UsersView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

void UsersView::mousePressEvent(QMouseEvent* event) {
    touching = true;
    touchStart = event->position();
    event->accept();
}

void UsersView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second touch of a double tap.
    touching = true;
    touchStart = event->position();
    event->accept();
    if (delegateValue) {
        delegateValue->usersViewTouchGestureMade();
    }
}

void UsersView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!touching || std::abs(event->position().x() - touchStart.x()) <= SwipeDistance) {
        return;
    }
    touching = false;
    if (delegateValue) {
        delegateValue->usersViewSwipeGestureMade();
    }
}

void UsersView::mouseReleaseEvent(QMouseEvent* event) {
    touching = false;
    event->accept();
}
