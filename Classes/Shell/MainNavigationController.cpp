#include "Classes/Shell/MainNavigationController.h"

#include "Classes/Services/NavigationController.h"

#include <QtWidgets/QVBoxLayout>

MainNavigationController::MainNavigationController(QWidget* parent) : QWidget(parent) {
    stack = new NavigationController(nullptr, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack);
}

MainNavigationController::~MainNavigationController() = default;

void MainNavigationController::pushViewController(QWidget* screen, bool animated) {
    stack->pushViewController(screen, animated);
}

void MainNavigationController::popViewController(bool animated) { stack->popViewController(animated); }

QWidget* MainNavigationController::topViewController() const { return stack->topViewController(); }

QWidget* MainNavigationController::rootViewController() const {
    const QList<QWidget*> screens = stack->viewControllers();
    return screens.isEmpty() ? nullptr : screens.first();
}

int MainNavigationController::depth() const { return int(stack->viewControllers().size()); }
