#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class AllFriendsManagerViewController;
class FriendsController;
class NavigationController;
namespace Ui {
class ManageFriends;
}

// The talk screen's modal container of the friends screens: a navigation with the friends
// overview as its root and a Done button. Done, or the loss of the connection
// ("GandryDisconnectedNotification"), closes it with every screen inside. Main thread.
class ManageFriendsViewController : public QWidget {
    Q_OBJECT
public:
    explicit ManageFriendsViewController(QWidget* parent = nullptr);
    ~ManageFriendsViewController() override;

    FriendsController* friendsController() const { return friendsControllerValue; }
    // Set by the opener before presenting; handed on to the overview.
    void setFriendsController(FriendsController* value);

    void donePressed();
    void gandryDisconnected();

    NavigationController* mainNavigationController() const { return navigation; }
    AllFriendsManagerViewController* overview() const { return root; }

private:
    std::unique_ptr<Ui::ManageFriends> ui;
    QPointer<FriendsController> friendsControllerValue;
    NavigationController* navigation = nullptr;
    AllFriendsManagerViewController* root = nullptr;
};
