#pragma once

#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Services/TalkScreenHandle.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <memory>

#include "Classes/Services/AlertView.h"
class FriendsFacebookViewControllerDelegate;
class PendingRequestViewController;
class QListWidget;
namespace Ui {
class FriendsFacebook;
}

// Shows which of the user's Facebook friends use the platform: one linkFriends call with the
// user's Facebook access token as soon as the screen shows, then the matches, or the offer to
// invite Facebook friends when there are none. A successful call marks the account as linked
// to Facebook. Presented modally; texts from the string table "FriendsFacebookViewController".
// Main thread.
class FriendsFacebookViewController : public QWidget, public PendingRequestViewDelegate {
    Q_OBJECT
public:
    // Links through the talk screen's client (the running talk screen's unless given).
    explicit FriendsFacebookViewController(const TalkScreenHandle& talkScreen = TalkScreenHandle::current(),
                                           QWidget* parent = nullptr);
    ~FriendsFacebookViewController() override;

    QString facebookAccessToken() const { return token; }
    void setFacebookAccessToken(const QString& value) { token = value; }
    FriendsFacebookViewControllerDelegate* delegate() const { return delegateValue; }
    void setDelegate(FriendsFacebookViewControllerDelegate* value) { delegateValue = value; }
    // The signed-in user name: the talk screen's unless the opener sets it.
    void setGandryUsername(const QString& value) { username = value; }

    void donePressed();

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override;
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;
    bool rpcCanHandleRemoteExcpetionHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override;

    QListWidget* friendsTableView() const;
    const QList<QVariantMap>& facebookFriends() const { return matches; }
    AlertView* errorAlertView() const { return errorAlert; }
    AlertView* noFriendsAlertView() const { return noFriendsAlert; }
    PendingRequestViewController* requestController() const { return bridge.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void alertAnswered(AlertView* alert, int index);

    TalkScreenHandle talkScreen;
    std::unique_ptr<Ui::FriendsFacebook> ui;
    bool viewLoaded = false;
    QString token;
    QList<QVariantMap> matches;
    std::unique_ptr<PendingRequestViewController> bridge;
    QPointer<AlertView> errorAlert;
    QPointer<AlertView> noFriendsAlert;
    FriendsFacebookViewControllerDelegate* delegateValue = nullptr;
    QString username;
    bool closed = false;
};
