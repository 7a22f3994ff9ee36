#pragma once

#include "Classes/Channel/TickListViewController.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPointer>

#include "Classes/Services/AlertView.h"

// The keys the user holds for other people's locked frequencies, by frequency; the user ticks
// several and gives them back, one call a key, then the list loads again. Main thread.
class MyFrequencyKeysViewController : public TickListViewController {
    Q_OBJECT
public:
    // One key held: the frequency and when it was given.
    struct Key {
        int frequency = 0;
        QDateTime dateGiven;
    };

    explicit MyFrequencyKeysViewController(const TalkScreenHandle& talkScreen, QWidget* parent = nullptr);

    const QList<Key>& allKeys() const { return keys; }
    // The ticked frequencies.
    QList<int> selectedKeys() const;

    void returnKeys();
    void donePressed();
    static QString getAccessoryViewCheck() { return QStringLiteral("PublicCheckMark.png"); }
    // The confirmation on show, if any.
    AlertView* returnAlert() const { return alert; }

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) override {}
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

protected:
    int rowCount() const override { return static_cast<int>(keys.size()); }
    QString rowKey(int row) const override { return QString::number(keys.at(row).frequency); }
    QWidget* cellForRow(int row) override;

private:
    void alertAnswered(int index);

    QList<Key> keys;
    QPointer<AlertView> alert;
};
