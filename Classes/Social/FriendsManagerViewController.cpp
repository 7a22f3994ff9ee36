#include "Classes/Social/FriendsManagerViewController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/NotificationCenter.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Social/ActionToolbar.h"
#include "Classes/Social/SocialTableCell.h"
#include "Client/CDistributedGandryClient.h"
#include "GandryClientFriendsService.zelk.h"
#include "FriendRequest.pb.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "ui_FriendsManager.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>

namespace {

const QString tableName = QStringLiteral("FriendsManagerViewController");

QString text(const char* key) { return StringTable::text(tableName, QLatin1String(key)); }

struct ListKind {
    const char* promptKey;
    const char* deleteBodyKey;
};

const ListKind lists[] = {
    {"MY_FRIENDS", "DELETE_FRIENDS_ALERT_BODY"},
    {"BLOCKED_FRIENDS", "DELETE_FRIENDS_ALERT_BODY"},
    {"INCOMING_REQUESTS", "DELETE_FRIEND_INCOMING_REQUESTS_ALERT_BODY"},
    {"OUTGOING_REQUESTS", "DELETE_FRIEND_OUTGOING_REQUESTS_ALERT_BODY"},
};

} // namespace

FriendsManagerViewController::FriendsManagerViewController(const TalkScreenHandle& talkScreen,
                                                           QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::FriendsManager>()), talkScreen(talkScreen) {
    talkScreen.closeWithTalkScreen(this);
    ui->setupUi(this);
    NotificationCenter::defaultCenter().addObserver(this, Notifications::FriendsArrayChanged,
                                                    [this](const Notification&) { friendsArrayChanged(); });
    segments = new QButtonGroup(this);
    const char* titles[] = {"SEGMENT_ALL", "SEGMENT_ZELK", "SEGMENT_FACEBOOK"};
    int index = 0;
    for (QPushButton* button : {ui->segmentAll, ui->segmentZelk, ui->segmentFacebook}) {
        button->setText(text(titles[index]));
        button->setCheckable(true);
        segments->addButton(button, index++);
    }
    ui->segmentAll->setChecked(true);
    connect(segments, &QButtonGroup::idClicked, this, &FriendsManagerViewController::segmentChanged);
    connect(ui->friendsTableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* row) { toggleRow(ui->friendsTableView->row(row)); });
    SocialTableCell::style(ui->friendsTableView, Colors::tablesBackground(), Colors::tablesSeparator());
    requestControllerValue = std::make_unique<PendingRequestViewController>(this);
}

FriendsManagerViewController::~FriendsManagerViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

QListWidget* FriendsManagerViewController::friendsTableView() const { return ui->friendsTableView; }

QPixmap FriendsManagerViewController::getAccessoryViewCheck() {
    return SocialTableCell::image(QStringLiteral("FriendsCheckMark.png"));
}

void FriendsManagerViewController::setFriendsType(int value) {
    friendsTypeValue = qBound(0, value, 3);
    allFriends.clear();
    if (friendsControllerValue) {
        switch (friendsTypeValue) {
        case AcceptedFriends:
            allFriends = friendsControllerValue->acceptedFriends();
            break;
        case BlockedFriends:
            allFriends = friendsControllerValue->blockedFriends();
            break;
        case IncomingRequests:
            allFriends = friendsControllerValue->pendingFriends();
            break;
        default:
            allFriends = friendsControllerValue->requestedFriends();
            break;
        }
    }
    // The prompt counts the whole list, whatever the segment shows.
    ui->promptLabel->setText(
        formatText(text(lists[friendsTypeValue].promptKey), {static_cast<int>(allFriends.size())}));
    filterFriends();
    reloadTable();
}

void FriendsManagerViewController::filterFriends() {
    friends.clear();
    const int segment = segments->checkedId();
    for (const FriendPointer& friendRecord : allFriends) {
        if (segment == 0 || (segment == 1 && friendRecord->friendType() == Friend::FriendTypeZelk) ||
            (segment == 2 && friendRecord->friendType() == Friend::FriendTypeFacebook)) {
            friends.append(friendRecord);
        }
    }
}

void FriendsManagerViewController::segmentChanged() {
    filterFriends();
    reloadTable();
}

void FriendsManagerViewController::friendsArrayChanged() { setFriendsType(friendsTypeValue); }

void FriendsManagerViewController::reloadTable() {
    ui->friendsTableView->clear();
    for (const FriendPointer& friendRecord : friends) {
        const bool facebook = friendRecord->friendType() == Friend::FriendTypeFacebook;
        QListWidgetItem* row =
            SocialTableCell::makeRow(friendRecord->name(), facebook ? friendRecord->facebookName() : QString());
        SocialTableCell::setImage(row, facebook ? QStringLiteral("FriendsFacebookIcon.png")
                                                : QStringLiteral("FriendsZelkIcon.png"));
        if (checked.contains(friendRecord->name())) {
            row->setData(SocialTableCell::AccessoryRole, getAccessoryViewCheck());
        }
        ui->friendsTableView->addItem(row);
    }
}

void FriendsManagerViewController::toggleRow(int row) {
    if (row < 0 || row >= friends.size()) {
        return;
    }
    const QString name = friends.at(row)->name();
    if (!checked.removeOne(name)) {
        checked.append(name);
    }
    if (QListWidgetItem* item = ui->friendsTableView->item(row)) {
        item->setData(SocialTableCell::AccessoryRole,
                      checked.contains(name) ? QVariant(getAccessoryViewCheck()) : QVariant());
    }
    if (checked.size() == 1) {
        updateToolbar();
    } else if (checked.isEmpty()) {
        if (NavigationController* navigation = NavigationController::of(this)) {
            navigation->setToolbarHidden(true, true);
        }
    }
}

QPushButton* FriendsManagerViewController::makeActionButton(const char* key, int width,
                                                            void (FriendsManagerViewController::*action)()) {
    QPushButton* button = ActionToolbar::button(text(key), width);
    button->setObjectName(QLatin1String(key));
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void FriendsManagerViewController::updateToolbar() {
    NavigationController* navigation = NavigationController::of(this);
    if (!navigation) {
        return;
    }
    QList<QPushButton*> buttons;
    switch (friendsTypeValue) {
    case AcceptedFriends:
        buttons = {makeActionButton("ACTION_BUTTON_BLOCK", 84, &FriendsManagerViewController::blockFriend),
                   makeActionButton("ACTION_BUTTON_DELETE", 84, &FriendsManagerViewController::deleteFriend)};
        break;
    case BlockedFriends:
        buttons = {makeActionButton("ACTION_BUTTON_UNBLOCK", 84, &FriendsManagerViewController::unblockFriend),
                   makeActionButton("ACTION_BUTTON_DELETE", 84, &FriendsManagerViewController::deleteFriend)};
        break;
    case IncomingRequests:
        buttons = {makeActionButton("ACTION_BUTTON_ACCEPT", 84, &FriendsManagerViewController::acceptFriend),
                   makeActionButton("ACTION_BUTTON_BLOCK", 84, &FriendsManagerViewController::blockFriend),
                   makeActionButton("ACTION_BUTTON_IGNORE_REQUEST", 84, &FriendsManagerViewController::deleteFriend)};
        break;
    default:
        buttons = {makeActionButton("ACTION_BUTTON_CANCEL_REQUEST", 120, &FriendsManagerViewController::deleteFriend)};
        break;
    }
    actionButtons.clear();
    for (QPushButton* button : buttons) {
        actionButtons.append(button);
    }
    ActionToolbar::show(navigation, buttons);
}

QList<QPushButton*> FriendsManagerViewController::toolbarButtons() const {
    QList<QPushButton*> shown;
    for (const QPointer<QPushButton>& button : actionButtons) {
        if (button) {
            shown.append(button);
        }
    }
    return shown;
}

void FriendsManagerViewController::start(FriendsManagerOperation operation) {
    operationValue = operation;
    requestControllerValue->setRequestTitle(text("PROCESSING_REQUEST_LABEL"));
    NavigationController* navigation = NavigationController::of(this);
    requestControllerValue->startInView(navigation ? static_cast<QWidget*>(navigation) : this);
}

void FriendsManagerViewController::acceptFriend() { start(FriendsManagerOperationAccept); }
void FriendsManagerViewController::blockFriend() { start(FriendsManagerOperationBlock); }
void FriendsManagerViewController::unblockFriend() { start(FriendsManagerOperationUnblock); }

void FriendsManagerViewController::deleteFriend() {
    operationValue = FriendsManagerOperationDelete;
    delete deleteAlertView.data();
    deleteAlertView = AlertView::fromTable(
        this, tableName, QStringLiteral("DELETE_ALERT_TITLE"),
        formatText(text(lists[friendsTypeValue].deleteBodyKey), {static_cast<int>(checked.size())}),
        QStringLiteral("DELETE_ALERT_BUTTON_CANCEL"), {QStringLiteral("DELETE_ALERT_BUTTON_YES")});
    connect(deleteAlertView, &AlertView::clickedButtonAtIndex, this, &FriendsManagerViewController::deleteAnswered);
    deleteAlertView->show();
}

void FriendsManagerViewController::deleteAnswered(int index) {
    if (AlertView* answered = deleteAlertView) {
        deleteAlertView = nullptr;
        answered->deleteLater();
    }
    if (index == 1) {
        start(FriendsManagerOperationDelete);
    }
}

void FriendsManagerViewController::rpcMakeRequest(PendingRequestViewController* bridge) {
    Q_ASSERT(operationValue != FriendsManagerOperationNone);
    if (checked.isEmpty() || operationValue == FriendsManagerOperationNone) {
        bridge->dismiss();
        return;
    }
    requestedFriend = checked.first();
    FriendRequest request;
    request.set_username(requestedFriend.toStdString());
    const bool sent =
        callService(&CDistributedGandryClient::getGandryClientFriendsService, talkScreen,
                    [&](CGandryClientFriendsService& service, CRpcEndPoint* endPoint) {
                        switch (operationValue) {
                        case FriendsManagerOperationAccept:
                            service.acceptFriend(endPoint, request, bridge->notificationCallback());
                            break;
                        case FriendsManagerOperationBlock:
                            service.blockFriend(endPoint, request, bridge->notificationCallback());
                            break;
                        case FriendsManagerOperationUnblock:
                            service.unblockFriend(endPoint, request, bridge->notificationCallback());
                            break;
                        default:
                            service.removeFriend(endPoint, request, bridge->notificationCallback());
                            break;
                        }
                    });
    if (!sent) {
        bridge->dismiss();
    }
}

void FriendsManagerViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* bridge,
                                                                const RefCountedObjectWrapper& response,
                                                                const CRpcClientHandle* handle) {
    (void)response;
    (void)handle;
    if (!checked.isEmpty()) {
        checked.removeFirst();
    }
    if (!checked.isEmpty()) {
        rpcMakeRequest(bridge);
        return;
    }
    if (NavigationController* navigation = NavigationController::of(this)) {
        navigation->setToolbarHidden(true, true);
    }
    bridge->dismiss();
    if (operationValue == FriendsManagerOperationDelete && friendsControllerValue) {
        // The overview's badge counts only friends added from now on.
        Settings::sharedSettings().setFriendsLastFriendsCount(
            static_cast<int>(friendsControllerValue->acceptedFriends().size()));
    }
    reloadTable();
}

void FriendsManagerViewController::rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) {
    (void)bridge;
    (void)handle;
}

void FriendsManagerViewController::pendingRequestCancelled(PendingRequestViewController* bridge) { (void)bridge; }
