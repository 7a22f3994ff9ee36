#pragma once

#include "Classes/Services/ScreenStyle.h"

#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// The base of the screens inside the settings navigation: it knows the screen that presented
// the whole navigation, so that a screen's Done can dismiss the navigation from there.
class DismissableNavigationViewController : public QWidget {
    Q_OBJECT
public:
    // Every such screen is dark and paints its own background, whatever lies under it.
    explicit DismissableNavigationViewController(QWidget* parent = nullptr) : QWidget(parent) {
        ScreenStyle::makeDarkScreen(this);
    }

    // Weak: null once that screen is gone. Read and written under a lock.
    QWidget* modalParentViewController() const {
        QMutexLocker locker(&lock);
        return modalParent.data();
    }
    void setModalParentViewController(QWidget* presenter) {
        QMutexLocker locker(&lock);
        modalParent = presenter;
    }

private:
    mutable QMutex lock;
    QPointer<QWidget> modalParent;
};
