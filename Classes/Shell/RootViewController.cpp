#include "Classes/Shell/RootViewController.h"

#include "Classes/Shell/RootView.h"
#include "Classes/Shell/ZelkAppDelegate.h"

#include <QtGui/QResizeEvent>

RootViewController::RootViewController(QWidget* parent) : QWidget(parent) {
    rootView = new RootView(this);
    rootView->setGeometry(rect());
}

RootViewController::~RootViewController() = default;

void RootViewController::presentModalViewController(QWidget* screen, bool) {
    screen->setParent(this);
    screen->setGeometry(rect());
    screen->show();
    screen->raise();
    presented.append(screen);
}

void RootViewController::dismissModalViewController(bool) {
    if (presented.isEmpty()) {
        return;
    }
    QWidget* screen = presented.takeLast();
    screen->hide();
    screen->deleteLater();
}

QWidget* RootViewController::presentedViewController() const {
    return presented.isEmpty() ? nullptr : presented.last();
}

void RootViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (ZelkAppDelegate* delegate = ZelkAppDelegate::sharedDelegate()) {
        delegate->rootViewDidAppear(false);
    }
}

void RootViewController::hideEvent(QHideEvent* event) {
    if (ZelkAppDelegate* delegate = ZelkAppDelegate::sharedDelegate()) {
        delegate->rootViewWillDisappear(false);
    }
    QWidget::hideEvent(event);
}

void RootViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rootView->setGeometry(rect());
    for (QWidget* screen : presented) {
        screen->setGeometry(rect());
    }
}
