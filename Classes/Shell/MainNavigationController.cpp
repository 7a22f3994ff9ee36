#include "Classes/Shell/MainNavigationController.h"

#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

MainNavigationController::MainNavigationController(QWidget* parent) : QWidget(parent) {
    navigation = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation);
}

MainNavigationController::~MainNavigationController() = default;

void MainNavigationController::pushViewController(QWidget* screen, bool) {
    navigation->addWidget(screen);
    navigation->setCurrentWidget(screen);
}

void MainNavigationController::popViewController(bool) {
    if (navigation->count() <= 1) {
        return;
    }
    QWidget* top = navigation->widget(navigation->count() - 1);
    navigation->removeWidget(top);
    top->deleteLater();
    navigation->setCurrentIndex(navigation->count() - 1);
}

QWidget* MainNavigationController::topViewController() const { return navigation->currentWidget(); }
QWidget* MainNavigationController::rootViewController() const { return navigation->widget(0); }
int MainNavigationController::depth() const { return navigation->count(); }
