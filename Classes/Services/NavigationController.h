#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolBar;

// A stack of screens under a bar: the bar shows the top screen's title (its NavigationItem),
// its left and right buttons, and a back button to the screen below unless the item hides it;
// a toolbar under the screens, hidden unless a screen shows it. Pushing hands the screen to the
// navigation; popping removes it and deletes it later. The animated flags are passed on to
// whoever listens; the stack itself switches at once.
//
// Before a screen is shown (pushed, uncovered by a pop, or the top screen when the navigation
// itself first appears) the navigation runs willShow and emits willShowViewController; after
// it, didShowViewController. Main thread.
class NavigationController : public QWidget {
    Q_OBJECT
public:
    // With a root screen, pushes it (not animated).
    explicit NavigationController(QWidget* rootViewController = nullptr, QWidget* parent = nullptr);
    ~NavigationController() override;

    // The navigation holding the screen (the nearest among its parents), or null.
    static NavigationController* of(const QWidget* screen);

    void pushViewController(QWidget* screen, bool animated = true);
    // Answers the screen removed, or null at the root (which is never popped).
    QWidget* popViewController(bool animated = true);
    // Pops every screen above the given one (or above the root); answers the screens removed.
    QList<QWidget*> popToViewController(QWidget* screen, bool animated = true);
    QList<QWidget*> popToRootViewController(bool animated = true);
    // The screen leaves the stack: popped when it is on top, else taken out from under the top.
    void removeViewController(QWidget* screen, bool animated = true);

    // Replaces the whole stack: screens left out are removed and deleted later, new ones are
    // taken in; the last one is shown (run through willShow when it was not on top already).
    void setViewControllers(const QList<QWidget*>& list, bool animated = false);

    QList<QWidget*> viewControllers() const;
    QWidget* topViewController() const;

    QWidget* navigationBar() const { return bar; }
    QLabel* titleLabel() const { return title; }
    QPushButton* backButton() const { return back; }
    bool isNavigationBarHidden() const;
    void setNavigationBarHidden(bool hidden, bool animated = false);

    QToolBar* toolbar() const { return tools; }
    bool isToolbarHidden() const;
    void setToolbarHidden(bool hidden, bool animated = false);

Q_SIGNALS:
    void willShowViewController(QWidget* screen, bool animated);
    void didShowViewController(QWidget* screen, bool animated);

protected:
    // Runs before willShowViewController; for containers that prepare each screen.
    virtual void willShow(QWidget* screen, bool animated);
    void showEvent(QShowEvent* event) override;

private:
    void present(QWidget* screen, bool animated);
    void refreshBar();
    void clearBarButtons();
    QList<QWidget*> popAbove(int index, bool animated);
    void adopt(QWidget* screen);
    void release(QWidget* screen);

    QWidget* bar = nullptr;
    QWidget* leftBox = nullptr;
    QWidget* rightBox = nullptr;
    QHBoxLayout* leftSlot = nullptr;
    QHBoxLayout* rightSlot = nullptr;
    QLabel* title = nullptr;
    QPushButton* back = nullptr;
    QStackedWidget* stack = nullptr;
    QToolBar* tools = nullptr;
    QList<QPointer<QWidget>> screens;
    QPointer<QAbstractButton> shownLeft;
    QPointer<QAbstractButton> shownRight;
    // The top screen changed while the navigation was not visible: it is shown on appearance.
    bool appearancePending = false;
};
