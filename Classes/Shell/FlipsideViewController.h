#pragma once

#include "Classes/Services/NavigationController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>

// The modal navigation of the settings and of the screens the talk screen's menus open: a
// navigation with a black bar whose first screen carries a Done button. Done, or the loss of the
// connection ("GandryDisconnectedNotification"), has the presenter dismiss the whole stack.
// Every screen shown on it that can take a modal parent gets the container's presenter. Present
// it with ModalPresentation::present; it is deleted when dismissed. Main thread.
class FlipsideViewController : public NavigationController {
    Q_OBJECT
public:
    explicit FlipsideViewController(QWidget* rootViewController, QWidget* parent = nullptr);
    ~FlipsideViewController() override;

    void donePressed();
    void gandryDisconnected();

    // The screen shown last.
    QWidget* currentViewController() const { return current; }
    void setCurrentViewController(QWidget* screen) { current = screen; }

    QPushButton* doneButton() const { return done; }

protected:
    void willShow(QWidget* screen, bool animated) override;

private:
    QPointer<QWidget> current;
    QPointer<QPushButton> done;
};
