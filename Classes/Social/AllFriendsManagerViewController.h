#pragma once

#include "Classes/Account/FacebookWrapperDelegate.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/Social/FriendsFacebookViewControllerDelegate.h"
#include "Classes/Social/FriendsLookupDelegate.h"
#include "Classes/Social/RemoveIgnoresViewControllerDelegate.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <memory>

#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AlertView.h"
class FriendsController;
class FriendsLookupViewController;
class PendingRequestViewController;
class QPushButton;
namespace Ui {
class AllFriendsManager;
}

// The friends overview: the accepted friends, blocked friends, incoming and outgoing requests
// (with badges counting what is new since the user last looked) and the ignore list, each
// opening its own screen; an add button that searches for users to send a friend request to or
// invites people; a button that links the account to Facebook to find friends there. Its texts
// come from the string table "AllFriendsManagerViewController". Main thread.
class AllFriendsManagerViewController : public QWidget,
                                        public PendingRequestViewDelegate,
                                        public FriendsLookupDelegate,
                                        public RemoveIgnoresViewControllerRefreshDelegate,
                                        public FriendsFacebookViewControllerDelegate,
                                        public FacebookWrapperDelegate {
    Q_OBJECT
public:
    // The four list rows, in order; row 4 is the ignore list.
    enum Row { RowFriends = 0, RowBlocked = 1, RowIncoming = 2, RowOutgoing = 3, RowIgnoreList = 4 };

    // Calls through the talk screen's client (the running talk screen's unless given).
    explicit AllFriendsManagerViewController(const TalkScreenHandle& talkScreen = TalkScreenHandle::current(),
                                             QWidget* parent = nullptr);
    ~AllFriendsManagerViewController() override;

    FriendsController* friendsController() const { return friendsControllerValue; }
    void setFriendsController(FriendsController* value) { friendsControllerValue = value; }
    QString currentUsername() const { return currentUsernameValue; }
    void setCurrentUsername(const QString& value) { currentUsernameValue = value; }
    // The owner of the ignore list; unless set, the talk screen's list through the handle.
    RemoveIgnoresViewControllerDelegate* ignoresDelegate() const { return ignoresDelegateValue; }
    void setIgnoresDelegate(RemoveIgnoresViewControllerDelegate* value) { ignoresDelegateValue = value; }

    // Rebuilds the rows; runs on every "kFriendsArrayChangedNotification".
    void friendsArrayChanged();
    // Opens the list of the row (what tapping it does).
    void selectRow(int row);
    void addPressed();
    void linkToFacebookPressed();
    void linkFacebookHelp();
    void linkFacebook();
    static QPixmap getAccessoryView();
    static QPixmap getGrayAccessoryView();

    void friendsLookupDidSelectFriendUsername(const QString& username) override;
    void ignoreListChanged() override;
    void friendsFacebookViewDismissed() override;
    void facebookWrapperDidLogin() override;

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override;
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

    // What the screen shows, for its opener and its tests.
    const QList<QVariantMap>& sections() const { return sectionsValue; }
    QWidget* mainTableView() const;
    QPushButton* linkToFacebookButton() const;
    QWidget* linkToFacebookBackground() const;
    ActionSheet* addSheet() const { return addSheetValue; }
    AlertView* addFriendAlertView() const { return addFriendAlert; }
    AlertView* linkFacebookHelpAlertView() const { return linkFacebookHelpAlert; }
    PendingRequestViewController* requestController() const { return requestControllerValue.get(); }
    QWidget* presentedSearch() const { return search; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What the screen does the first time it is shown.
    void viewDidLoad();
    void addSheetAnswered(int index);
    void addFriendAnswered(int index);
    void linkFacebookHelpAnswered(int index);
    void dismissSearch();
    QWidget* parentViewController() const;
    bool facebookLinked() const;

    std::unique_ptr<Ui::AllFriendsManager> ui;
    TalkScreenHandle talkScreen;
    bool viewLoaded = false;
    QList<QVariantMap> sectionsValue;
    QPointer<FriendsController> friendsControllerValue;
    std::unique_ptr<PendingRequestViewController> requestControllerValue;
    QString requestedFriend;
    RemoveIgnoresViewControllerDelegate* ignoresDelegateValue = nullptr;
    QString currentUsernameValue;
    QPointer<AlertView> addFriendAlert;
    QPointer<AlertView> linkFacebookHelpAlert;
    QPointer<ActionSheet> addSheetValue;
    QPointer<QWidget> search;
};
