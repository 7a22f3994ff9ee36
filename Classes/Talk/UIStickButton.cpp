#include "Classes/Talk/UIStickButton.h"

#include <QtGui/QMouseEvent>

UIStickButton::UIStickButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::NoFocus);
}

void UIStickButton::unstick() {
    pressedValue = false;
    setDown(false);
}

void UIStickButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    if (stickyValue && pressedValue) {
        // The second tap of a sticky press: its press is swallowed.
        pressedValue = false;
        event->accept();
        return;
    }
    pressedValue = true;
    QPushButton::mousePressEvent(event);
}

void UIStickButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    if (!stickyValue) {
        pressedValue = false;
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    if (pressedValue) {
        // The first tap of a sticky press: the button stays down.
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void UIStickButton::cancelTouch() {
    pressedValue = false;
    if (isDown()) {
        setDown(false);
        emit touchCanceled();
    }
}

bool UIStickButton::event(QEvent* event) {
    if (event->type() == QEvent::TouchCancel || event->type() == QEvent::UngrabMouse) {
        cancelTouch();
        return true;
    }
    return QPushButton::event(event);
}
