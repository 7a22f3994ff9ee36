#pragma once

#include "Classes/Channel/TickListViewController.h"

// Told the number of admins left after a removal.
class ChannelAdminsViewControllerDelegate {
public:
    virtual ~ChannelAdminsViewControllerDelegate() = default;
    virtual void channelAdminsCountChanged(int count) = 0;
};

// The admins of the tuned frequency; the owner ticks several and removes them in one call,
// then the screen reports the new count and closes. Main thread.
class ChannelAdminsViewController : public TickListViewController {
    Q_OBJECT
public:
    explicit ChannelAdminsViewController(const TalkScreenHandle& talkScreen, QWidget* parent = nullptr);

    ChannelAdminsViewControllerDelegate* delegate() const { return delegateValue; }
    void setDelegate(ChannelAdminsViewControllerDelegate* value) { delegateValue = value; }
    const QStringList& admins() const { return adminsValue; }
    const QStringList& checkedAdmins() const { return ticked; }
    bool fetching() const { return loading; }

    void removeAdmins();
    static QString getAccessoryViewCheck() { return QStringLiteral("PublicCheckMark.png"); }

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) override {}
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

protected:
    int rowCount() const override { return static_cast<int>(adminsValue.size()); }
    QString rowKey(int row) const override { return adminsValue.at(row); }
    QWidget* cellForRow(int row) override;

private:
    QStringList adminsValue;
    ChannelAdminsViewControllerDelegate* delegateValue = nullptr;
};
