#include "Classes/Shell/FlipsideViewController.h"

#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/NotificationCenter.h"
#include "Classes/Shell/NavigationAwareDelegate.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"

#include <QtCore/QMetaObject>
#include <QtWidgets/QPushButton>

FlipsideViewController::FlipsideViewController(QWidget* rootViewController, QWidget* parent)
    : NavigationController(nullptr, parent) {
    setObjectName(QStringLiteral("FlipsideViewController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#FlipsideViewController { background: black; }"));
    NotificationCenter::defaultCenter().addObserver(this, Notifications::GandryDisconnected,
                                                    [this](const Notification&) { gandryDisconnected(); });
    if (rootViewController) {
        done = new QPushButton(tr("Done"));
        done->setObjectName(QStringLiteral("doneButton"));
        connect(done, &QPushButton::clicked, this, &FlipsideViewController::donePressed);
        NavigationItem::of(rootViewController)->setRightBarButton(done);
        pushViewController(rootViewController, false);
    }
}

FlipsideViewController::~FlipsideViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void FlipsideViewController::donePressed() { ModalPresentation::dismiss(this, true); }

void FlipsideViewController::gandryDisconnected() { donePressed(); }

void FlipsideViewController::willShow(QWidget* screen, bool animated) {
    QWidget* presenter = ModalPresentation::presentingViewController(this);
    if (auto* dismissable = qobject_cast<DismissableNavigationViewController*>(screen)) {
        dismissable->setModalParentViewController(presenter);
    } else if (screen->metaObject()->indexOfMethod("setModalParentViewController(QWidget*)") >= 0) {
        // A screen of another base that takes a modal parent all the same.
        QMetaObject::invokeMethod(screen, "setModalParentViewController", Qt::DirectConnection,
                                  Q_ARG(QWidget*, presenter));
    }
    setToolbarHidden(true, animated);
    if (auto* previous = dynamic_cast<NavigationAwareDelegate*>(current.data()); previous && current != screen) {
        previous->navigationAwareWillDisappear();
    }
    current = screen;
}
