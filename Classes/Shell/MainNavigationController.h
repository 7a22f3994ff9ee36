#pragma once

#include "Classes/Services/NavigationController.h"

class StartPageViewController;

// The sign-in screens: a navigation whose root is the start page; the account pages are pushed
// on top of it and popped back to it.
class MainNavigationController : public NavigationController {
    Q_OBJECT

public:
    explicit MainNavigationController(QWidget* parent = nullptr);
    ~MainNavigationController() override;

    StartPageViewController* startPage() const;
};
