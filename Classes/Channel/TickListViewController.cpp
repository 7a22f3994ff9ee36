#include "Classes/Channel/TickListViewController.h"

#include "Classes/Services/PendingRequestViewController.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

TickListViewController::TickListViewController(const TalkScreenHandle& talkScreen, QWidget* parent)
    : DismissableNavigationViewController(parent), talkScreen(talkScreen) {
    talkScreen.closeWithTalkScreen(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("tableView"));
    styleTable(list);
    column->addWidget(list, 1);
    actionBar = new ActionToolbar(this);
    column->addWidget(actionBar);
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { rowSelected(list->row(item)); });
    bridge = std::make_unique<PendingRequestViewController>(this);
}

TickListViewController::~TickListViewController() = default;

QWidget* TickListViewController::cellAt(int row) const {
    QListWidgetItem* item = list->item(row);
    return item ? list->itemWidget(item) : nullptr;
}

void TickListViewController::rowSelected(int row) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    const QString key = rowKey(row);
    if (!ticked.removeOne(key)) {
        ticked.append(key);
    }
    actionBar->followTicks(static_cast<int>(ticked.size()));
    reloadRow(row);
    list->clearSelection();
}

void TickListViewController::reloadData() {
    list->clear();
    for (int row = 0; row < rowCount(); ++row) {
        auto* item = new QListWidgetItem(list);
        QWidget* cell = cellForRow(row);
        item->setSizeHint(QSize(0, std::max(cell->sizeHint().height(), 44)));
        list->setItemWidget(item, cell);
    }
}

void TickListViewController::reloadRow(int row) {
    QListWidgetItem* item = list->item(row);
    if (item) {
        // The list deletes the old cell later; it must not show meanwhile.
        if (QWidget* old = list->itemWidget(item)) {
            old->hide();
        }
        list->setItemWidget(item, cellForRow(row));
    }
}

void TickListViewController::startRequest() { bridge->startInView(ScreenNavigation::overlayHost(this)); }

void TickListViewController::batchStep(PendingRequestViewController* requestBridge,
                                       const std::function<bool()>& load,
                                       const std::function<bool(const QString& key)>& callFor) {
    bool sent = false;
    if (loading) {
        sent = load();
    } else if (!ticked.isEmpty()) {
        sent = callFor(ticked.first());
        if (sent) {
            ticked.removeFirst();
        }
    } else {
        // The batch is done: a fresh load.
        requestBridge->dismiss();
        loading = true;
        startRequest();
        actionBar->hide();
        return;
    }
    if (!sent) {
        requestBridge->dismiss();
    }
}

bool TickListViewController::batchStepDone(PendingRequestViewController* requestBridge) {
    if (loading) {
        return false;
    }
    rpcMakeRequest(requestBridge);
    return true;
}

void TickListViewController::startBatch() {
    loading = false;
    startRequest();
}

void TickListViewController::setToolbarAction(const QString& title, std::function<void()> action, int width) {
    actionBar->setAction(title, std::move(action), width);
}

TableCell* tickCell(const QString& title, const QString& subtitle, bool ticked, const QString& tickImage) {
    auto* cell = new TableCell;
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(subtitle);
    cell->detailTextLabel()->setVisible(!subtitle.isEmpty());
    cell->setAccessoryImage(ticked ? tickImage : QString());
    return cell;
}
