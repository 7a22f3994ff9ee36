#pragma once

#include <QtCore/QString>

class CDistributedGandryClient;
class FriendsController;
class QWidget;
class RemoveIgnoresViewControllerDelegate;

// What the social screens take from the talk screen when their opener gives them nothing: its
// client, its friends model, the signed-in user name, the owner of the ignore list (the talk
// screen itself), and the root screen that presents app-wide screens. Null (or empty) while
// there is no talk screen. Main thread.
namespace TalkScreenAccess {

CDistributedGandryClient* gandryClient();
FriendsController* friendsController();
QString gandryUsername();
RemoveIgnoresViewControllerDelegate* ignoreListOwner();
QWidget* rootViewController();

} // namespace TalkScreenAccess
