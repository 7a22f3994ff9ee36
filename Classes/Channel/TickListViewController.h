#pragma once

#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"

#include <QtCore/QStringList>

#include <memory>

class PendingRequestViewController;
class QListWidget;

// The base of the lists where the user ticks rows for one action (admins, bans, keys): a bar,
// the list in the palette's colours, the ticked rows' keys, the translucent toolbar that shows
// at the first tick and hides when the last goes, and the screen's request bridge. Main thread.
class TickListViewController : public DismissableNavigationViewController, public PendingRequestViewDelegate {
    Q_OBJECT
public:
    ~TickListViewController() override;

    // A tap on the row: toggles its tick, the toolbar follows, the row is shown again.
    virtual void rowSelected(int row);

    QListWidget* tableView() const { return list; }
    ActionToolbar* toolbar() const { return actionBar; }
    PendingRequestViewController* requestController() const { return bridge.get(); }
    const QStringList& tickedKeys() const { return ticked; }
    // The cell shown in the row (null past the end).
    QWidget* cellAt(int row) const;

protected:
    TickListViewController(const TalkScreenHandle& talkScreen, QWidget* parent);

    virtual int rowCount() const = 0;
    // What a tick of the row records.
    virtual QString rowKey(int row) const = 0;
    // A new cell for the row, showing whether it is ticked.
    virtual QWidget* cellForRow(int row) = 0;

    // Rebuilds every row, or one.
    void reloadData();
    void reloadRow(int row);
    // Starts the bridge over the screen (the call follows in rpcMakeRequest).
    void startRequest();
    // One step of a batch over the ticks: while `loading`, the load; else the call for the first
    // ticked key, which leaves the ticks once sent; with no tick left, a fresh load (the toolbar
    // goes). Each call answers whether it was sent; an unsent call takes the overlay down.
    void batchStep(PendingRequestViewController* bridge, const std::function<bool()>& load,
                   const std::function<bool(const QString& key)>& callFor);
    // A batch call succeeded: the next step runs, and true; a load's reply: false.
    bool batchStepDone(PendingRequestViewController* bridge);
    // Starts a batch over the ticks.
    void startBatch();

    // The toolbar's one action.
    void setToolbarAction(const QString& title, std::function<void()> action, int width = 0);

    TalkScreenHandle talkScreen;
    QStringList ticked;
    bool loading = true;
    std::unique_ptr<PendingRequestViewController> bridge;

private:
    QListWidget* list = nullptr;
    ActionToolbar* actionBar = nullptr;
};

// A plain row of these lists: title, optional subtitle, the tick as its accessory.
TableCell* tickCell(const QString& title, const QString& subtitle, bool ticked, const QString& tickImage);
