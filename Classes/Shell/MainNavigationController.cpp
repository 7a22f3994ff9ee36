#include "Classes/Shell/MainNavigationController.h"

#include "Classes/Account/StartPageViewController.h"

MainNavigationController::MainNavigationController(QWidget* parent)
    : NavigationController(new StartPageViewController, parent) {}

MainNavigationController::~MainNavigationController() = default;

StartPageViewController* MainNavigationController::startPage() const {
    const QList<QWidget*> screens = viewControllers();
    return screens.isEmpty() ? nullptr : qobject_cast<StartPageViewController*>(screens.first());
}
