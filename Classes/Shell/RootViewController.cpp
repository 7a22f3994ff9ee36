#include "Classes/Shell/RootViewController.h"

#include "Classes/Services/ModalPresentation.h"
#include "Classes/Shell/RootView.h"
#include "Classes/Shell/ZelkAppDelegate.h"

#include <QtGui/QResizeEvent>

RootViewController::RootViewController(QWidget* parent) : QWidget(parent) {
    rootView = new RootView(this);
    rootView->setGeometry(rect());
    ModalPresentation::setRootPresenter(this);
}

RootViewController::~RootViewController() {
    if (ModalPresentation::rootPresenter() == this) {
        ModalPresentation::setRootPresenter(nullptr);
    }
}

// The screens' one modal presentation, so that a presented screen (the settings' navigation,
// say) knows its presenter and may be dismissed by itself as well as from here.
void RootViewController::presentModalViewController(QWidget* screen, bool animated) {
    ModalPresentation::present(this, screen, animated);
}

void RootViewController::dismissModalViewController(bool animated) {
    ModalPresentation::dismiss(presentedViewController(), animated);
}

QWidget* RootViewController::presentedViewController() const {
    return ModalPresentation::presentedViewController(this);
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
}
