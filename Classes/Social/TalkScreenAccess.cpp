#include "Classes/Social/TalkScreenAccess.h"

#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"

namespace TalkScreenAccess {

namespace {
MainViewController* talkScreen() {
    ZelkAppDelegate* app = ZelkAppDelegate::sharedDelegate();
    return app ? app->mainViewController() : nullptr;
}
} // namespace

CDistributedGandryClient* gandryClient() {
    MainViewController* screen = talkScreen();
    return screen ? screen->gandryClient() : nullptr;
}

FriendsController* friendsController() {
    MainViewController* screen = talkScreen();
    return screen ? screen->friendsController() : nullptr;
}

QString gandryUsername() {
    MainViewController* screen = talkScreen();
    return screen ? screen->gandryUsername() : QString();
}

RemoveIgnoresViewControllerDelegate* ignoreListOwner() { return talkScreen(); }

QWidget* rootViewController() {
    ZelkAppDelegate* app = ZelkAppDelegate::sharedDelegate();
    return app ? app->rootViewController() : nullptr;
}

} // namespace TalkScreenAccess
