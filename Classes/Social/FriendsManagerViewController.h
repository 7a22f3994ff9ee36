#pragma once

#include "Classes/Services/Friend.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Services/TalkScreenHandle.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <memory>

#include "Classes/Services/AlertView.h"
class FriendsController;
class PendingRequestViewController;
class QButtonGroup;
class QListWidget;
class QPushButton;
namespace Ui {
class FriendsManager;
}

enum FriendsManagerOperation {
    FriendsManagerOperationNone,
    FriendsManagerOperationAccept,
    FriendsManagerOperationBlock,
    FriendsManagerOperationUnblock,
    FriendsManagerOperationDelete,
};

// One friends list (accepted, blocked, incoming or outgoing requests), filtered by the kind of
// friend; the user checks rows and runs one action on every checked friend, one friends-service
// call per friend, each after the answer to the one before. The screen never edits its list:
// the friends model applies the server's updates and the screen reads the list again. Texts
// from the string table "FriendsManagerViewController". Main thread.
class FriendsManagerViewController : public QWidget, public PendingRequestViewDelegate {
    Q_OBJECT
public:
    enum ListType { AcceptedFriends = 0, BlockedFriends = 1, IncomingRequests = 2, OutgoingRequests = 3 };

    // Calls through the talk screen's client (the running talk screen's unless given).
    explicit FriendsManagerViewController(const TalkScreenHandle& talkScreen = TalkScreenHandle::current(),
                                          QWidget* parent = nullptr);
    ~FriendsManagerViewController() override;

    FriendsController* friendsController() const { return friendsControllerValue; }
    void setFriendsController(FriendsController* value) { friendsControllerValue = value; }
    int friendsType() const { return friendsTypeValue; }
    // Takes the list of the type from the friends model, sets the prompt, filters and redraws.
    void setFriendsType(int value);

    void acceptFriend();
    void blockFriend();
    void unblockFriend();
    void deleteFriend();
    void segmentChanged();
    void friendsArrayChanged();
    void filterFriends();
    // Checks or unchecks the row (what tapping it does).
    void toggleRow(int row);
    static QPixmap getAccessoryViewCheck();

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override;
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

    // What the screen shows, for its tests.
    QListWidget* friendsTableView() const;
    QButtonGroup* segmentedControl() const { return segments; }
    const QStringList& checkedFriends() const { return checked; }
    FriendsManagerOperation operation() const { return operationValue; }
    AlertView* deleteAlert() const { return deleteAlertView; }
    PendingRequestViewController* requestController() const { return requestControllerValue.get(); }
    // The toolbar's action buttons for the list, left to right.
    QList<QPushButton*> toolbarButtons() const;

private:
    void reloadTable();
    void updateToolbar();
    void start(FriendsManagerOperation operation);
    void deleteAnswered(int index);
    QPushButton* makeActionButton(const char* key, int width, void (FriendsManagerViewController::*action)());

    std::unique_ptr<Ui::FriendsManager> ui;
    TalkScreenHandle talkScreen;
    QButtonGroup* segments = nullptr;
    QPointer<FriendsController> friendsControllerValue;
    int friendsTypeValue = AcceptedFriends;
    QList<FriendPointer> allFriends;
    QList<FriendPointer> friends;
    QStringList checked;
    QString requestedFriend;
    std::unique_ptr<PendingRequestViewController> requestControllerValue;
    FriendsManagerOperation operationValue = FriendsManagerOperationNone;
    QPointer<AlertView> deleteAlertView;
    QList<QPointer<QPushButton>> actionButtons;
};
