#pragma once

#include "Classes/Channel/TickListViewController.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Social/FriendsLookupDelegate.h"
#include "Classes/Social/SelectFriendsDelegate.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPointer>

#include "Classes/Services/AlertView.h"
class QButtonGroup;

// The owner's keys of the frequency on the talk screen: active and returned keys in two
// segments, in name order. The owner gives keys to friends or found users, revokes active keys
// after a confirmation and deletes returned ones at once; a batch is one call a name, then a
// fresh load, which also refreshes the talk screen's keys model. Main thread.
class ManageChannelKeysViewController : public TickListViewController,
                                        public SelectFriendsDelegate,
                                        public FriendsLookupDelegate {
    Q_OBJECT
public:
    // One key: "name", "status" (1 taken, 2 returned), "dateGiven", "dateLastUsed", "friend".
    struct Key {
        QString name;
        int status = 0;
        QDateTime dateGiven;
        QDateTime dateLastUsed;
        bool isFriend = false;
    };

    explicit ManageChannelKeysViewController(const TalkScreenHandle& talkScreen, QWidget* parent = nullptr);
    ~ManageChannelKeysViewController() override;

    void filterKeys();
    void segmentChanged();
    void addPressed();
    void addNewKeys();
    void revokeKeys();
    void deleteKeys();
    // The pickers' answers: the names that get keys.
    void selectFriendsSelectionMade(const QStringList& usernames) override;
    void friendsLookupDidSelectFriendUsername(const QString& username) override;
    // Localised, case-insensitive order of the names.
    static bool compareKeysByName(const Key& a, const Key& b);

    int selectedSegment() const;
    void setSelectedSegment(int segment);
    const QList<Key>& allKeys() const { return allKeysValue; }
    const QList<Key>& keys() const { return shown; }
    const QStringList& selectedKeys() const { return ticked; }
    const QStringList& addedKeys() const { return added; }
    QString currentAddedUsername() const { return currentAdded; }
    bool fetching() const { return loading; }
    bool adding() const { return addingValue; }
    AlertView* revokeAlert() const { return revokeAlertValue; }
    AlertView* addAlert() const { return addAlertValue; }
    AlertView* duplicateKeyAlert() const { return duplicateAlert; }
    ActionSheet* addSheet() const { return sheet; }

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) override {}
    void pendingRequestCancelled(PendingRequestViewController*) override {}
    bool rpcCanHandleRemoteExcpetionHandle(PendingRequestViewController* bridge,
                                           const CRpcClientHandle* handle) override;
    void rowSelected(int row) override;

protected:
    int rowCount() const override { return static_cast<int>(shown.size()); }
    QString rowKey(int row) const override { return shown.at(row).name; }
    QWidget* cellForRow(int row) override;

private:
    void addSheetAnswered(int index);

    QButtonGroup* segments = nullptr;
    QList<Key> allKeysValue;
    QList<Key> shown;
    QStringList added;
    QString currentAdded;
    bool addingValue = false;
    QPointer<AlertView> revokeAlertValue;
    QPointer<AlertView> addAlertValue;
    QPointer<AlertView> duplicateAlert;
    QPointer<ActionSheet> sheet;
};
