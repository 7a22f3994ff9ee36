#pragma once

#include "Classes/Services/Friend.h"
#include "Classes/Services/ParticipantsArray.h"
#include "Classes/Services/RefCountedObjectWrapper.h"
#include "Classes/Talk/UsersViewDataSource.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class AlertsViewController;
class AlertView;
class CDistributedGandryClient;
class CFetchFriendsResponse;
class CFriendUpdate;
class CRpcClientHandle;
class FriendEntry;
class UsersViewController;

// The user's friends for the whole app while the talk screen exists: fetched from the server
// after each registration, kept up to date by the updates the server pushes, listed on the
// talk screen's friends list (accepted friends that are online, and the offline ones too while
// viewOffline is on), announced on the announcement strip. It is the friends list's data source
// and posts "kFriendsArrayChangedNotification" after every pushed update. Main thread only; the
// client's callbacks only hand their results over to it.
class FriendsController : public QObject, public UsersViewDataSource {
    Q_OBJECT
public:
    // initWithGandryClientUsersViewControllerFriendsArray: the client and the list view are not
    // owned; the listed array is the talk screen's, which this model fills.
    FriendsController(CDistributedGandryClient* gandryClient, UsersViewController* friendsViewController,
                      ParticipantsArray* listedFriendsArray, QObject* parent = nullptr);
    ~FriendsController() override;

    // Fetches the whole list again.
    void load();

    // The client the model fetches from and sends shout-outs through; none once the talk screen
    // that owns both has ended (it then fetches and sends nothing).
    CDistributedGandryClient* gandryClient() const { return client; }
    void setGandryClient(CDistributedGandryClient* value) { client = value; }
    const ParticipantsArray& friendsArray() const { return allFriends; }
    const ParticipantsArray& listedFriendsArray() const { return *listedFriends; }
    QList<FriendPointer> pendingFriends() const;
    QList<FriendPointer> requestedFriends() const;
    QList<FriendPointer> acceptedFriends() const;
    QList<FriendPointer> blockedFriends() const;

    bool viewOffline() const { return viewOfflineValue; }
    void setViewOffline(bool value);

    // The friend's ignored flag changed: its row, when listed, is drawn again.
    void handleFriendIgnoreChange(const FriendPointer& friendRecord);
    // Sends a shout-out to an offline friend; the answer is not awaited.
    void sendShoutout(const FriendPointer& friendRecord);

    AlertsViewController* alertsViewController() const { return alerts; }
    void setAlertsViewController(AlertsViewController* value) { alerts = value; }

    // The failure alert of the last failed fetch, while it is open.
    AlertView* errorAlert() const { return errorAlertView; }

    // UsersViewDataSource.
    int usersListCount(UsersViewController* list) override;
    UsersViewCellInfo usersListCellInfoForColIndexList(int column, int index,
                                                       UsersViewController* list) override;

    // The client's callbacks (on its worker thread): they wrap what they receive and post it to
    // the main thread without waiting.
    static void FriendUpdateCallback(CFriendUpdate* update, void* context);
    static void FetchFriendsCallback(CFetchFriendsResponse* response, const CRpcClientHandle* handle,
                                     void* context);

    // The context of those callbacks.
    struct Link;

private:
    void displayError(const QString& message);
    void addFriends(const RefCountedObjectWrapper& wrapper);
    void handleUpdateFriend(const RefCountedObjectWrapper& wrapper);
    void addFriendBatch(const FriendEntry& entry, bool batch);
    void updateFriend(const FriendEntry& entry);
    void removeFriend(const FriendEntry& entry);
    // Adds the friend to the listed array and the list view, or takes the row out of both.
    void listFriend(const FriendPointer& friendRecord);
    void unlistAt(qsizetype index);
    void setNoUsersLabel();
    void clearAll();
    void announce(const QString& key, std::int32_t type, const QVariantList& values);
    QList<FriendPointer> friendsWithStatus(std::int32_t status) const;
    FriendPointer friendAt(const ParticipantsArray& array, qsizetype index) const;
    bool qualifiesForList(const Friend& friendRecord) const;

    CDistributedGandryClient* client;
    QPointer<UsersViewController> friendsViewController;
    ParticipantsArray allFriends;
    ParticipantsArray* listedFriends;
    bool viewOfflineValue = false;
    QPointer<AlertsViewController> alerts;
    QPointer<AlertView> errorAlertView;
    Link* link;
};
