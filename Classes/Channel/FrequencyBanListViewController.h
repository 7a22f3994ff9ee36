#pragma once

#include "Classes/Channel/TickListViewController.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>

// Told the number of bans after every load.
class FrequencyBanListViewControllerDelegate {
public:
    virtual ~FrequencyBanListViewControllerDelegate() = default;
    virtual void channelBansCountChanged(int count) = 0;
};

// The users banned from the tuned frequency, oldest ban first; an admin ticks several and lifts
// their bans, one call a name, then the list loads again. Main thread.
class FrequencyBanListViewController : public TickListViewController {
    Q_OBJECT
public:
    // One ban: the user ("u") and when the ban was made ("a").
    struct Ban {
        QString username;
        QDateTime added;
    };

    explicit FrequencyBanListViewController(const TalkScreenHandle& talkScreen, QWidget* parent = nullptr);

    FrequencyBanListViewControllerDelegate* delegate() const { return delegateValue; }
    void setDelegate(FrequencyBanListViewControllerDelegate* value) { delegateValue = value; }
    const QList<Ban>& allBans() const { return bans; }
    const QStringList& selectedBans() const { return ticked; }

    void removeBans();
    static QString getAccessoryViewCheck() { return QStringLiteral("WhispersCheckMark.png"); }

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) override {}
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

protected:
    int rowCount() const override { return static_cast<int>(bans.size()); }
    QString rowKey(int row) const override { return bans.at(row).username; }
    QWidget* cellForRow(int row) override;

private:
    QList<Ban> bans;
    FrequencyBanListViewControllerDelegate* delegateValue = nullptr;
};
