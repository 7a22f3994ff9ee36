#pragma once

#include "Classes/Services/PendingRequestViewDelegate.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <memory>

#include "Classes/Services/AlertView.h"
class CDistributedGandryClient;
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
    explicit FriendsFacebookViewController(QWidget* parent = nullptr);
    ~FriendsFacebookViewController() override;

    QString facebookAccessToken() const { return token; }
    void setFacebookAccessToken(const QString& value) { token = value; }
    FriendsFacebookViewControllerDelegate* delegate() const { return delegateValue; }
    void setDelegate(FriendsFacebookViewControllerDelegate* value) { delegateValue = value; }
    // The client and the signed-in user name: the talk screen's unless the opener sets them.
    void setGandryClient(CDistributedGandryClient* value) { client = value; }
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
    CDistributedGandryClient* gandryClient() const;

    std::unique_ptr<Ui::FriendsFacebook> ui;
    bool viewLoaded = false;
    QString token;
    QList<QVariantMap> matches;
    std::unique_ptr<PendingRequestViewController> bridge;
    QPointer<AlertView> errorAlert;
    QPointer<AlertView> noFriendsAlert;
    FriendsFacebookViewControllerDelegate* delegateValue = nullptr;
    CDistributedGandryClient* client = nullptr;
    QString username;
    bool closed = false;
};
