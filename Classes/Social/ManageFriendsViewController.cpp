#include "Classes/Social/ManageFriendsViewController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/NotificationCenter.h"
#include "Classes/Services/Settings.h"
#include "Classes/Social/AllFriendsManagerViewController.h"
#include "Classes/Services/ScreenStyle.h"
#include "ui_ManageFriends.h"

#include <QtWidgets/QPushButton>

ManageFriendsViewController::ManageFriendsViewController(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::ManageFriends>()) {
    ui->setupUi(this);
    // Dark, and painted by itself, wherever it is shown.
    ScreenStyle::makeDarkScreen(this);
    root = new AllFriendsManagerViewController();
    root->setCurrentUsername(Settings::sharedSettings().username());
    auto* done = new QPushButton(tr("Done"));
    done->setObjectName(QStringLiteral("doneButton"));
    connect(done, &QPushButton::clicked, this, &ManageFriendsViewController::donePressed);
    NavigationItem::of(root)->setRightBarButton(done);
    navigation = new NavigationController(nullptr, this);
    navigation->setObjectName(QStringLiteral("mainNavigationController"));
    navigation->setStyleSheet(QStringLiteral("#navigationBar { background-color: black; }"));
    // Every screen shown in it starts without the toolbar.
    connect(navigation, &NavigationController::willShowViewController, this,
            [this](QWidget*, bool animated) { navigation->setToolbarHidden(true, animated); });
    navigation->pushViewController(root, false);
    ui->layout->addWidget(navigation);
    NotificationCenter::defaultCenter().addObserver(this, Notifications::GandryDisconnected,
                                                    [this](const Notification&) { gandryDisconnected(); });
}

ManageFriendsViewController::~ManageFriendsViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void ManageFriendsViewController::setFriendsController(FriendsController* value) {
    friendsControllerValue = value;
    root->setFriendsController(value);
}

void ManageFriendsViewController::donePressed() { ModalPresentation::dismiss(this); }

void ManageFriendsViewController::gandryDisconnected() { donePressed(); }
