#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class NavigationController;

// The sign-in screens: a navigation stack whose root is the start page. Screens are pushed on
// top and popped back; the shown screen fills the container under the navigation's bar.
class MainNavigationController : public QWidget {
    Q_OBJECT

public:
    explicit MainNavigationController(QWidget* parent = nullptr);
    ~MainNavigationController() override;

    void pushViewController(QWidget* screen, bool animated = true);
    // Pops and deletes the top screen; the root stays.
    void popViewController(bool animated = true);
    QWidget* topViewController() const;
    QWidget* rootViewController() const;
    int depth() const;

    // The navigation the sign-in screens are on (the one NavigationController::of finds).
    NavigationController* navigation() const { return stack; }

private:
    NavigationController* stack = nullptr;
};
