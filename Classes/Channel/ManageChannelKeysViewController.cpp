#include "Classes/Channel/ManageChannelKeysViewController.h"

#include "Classes/Channel/FrequencyKeyCell.h"
#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Social/FriendsLookupViewController.h"
#include "Classes/Social/SelectFriendsViewController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"

#include "AddFrequencyKeyRequest.pb.h"
#include "GandryClientFrequencyLocksService.zelk.h"
#include "GetFrequencyKeysResponse.zelk.h"
#include "LockedFrequencyRequest.pb.h"
#include "RevokeFrequencyKeyRequest.pb.h"
#include "Rpc/CRpcClientHandle.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

const QString table = QStringLiteral("ManageChannelKeysViewController");
// The server refuses a key for a name that holds one already.
constexpr int duplicateKeyException = 16;

} // namespace

ManageChannelKeysViewController::ManageChannelKeysViewController(const TalkScreenHandle& talkScreen,
                                                                 QWidget* parent)
    : TickListViewController(talkScreen, parent) {
    setWindowTitle(StringTable::text(table, QStringLiteral("NAV_TITLE")));
    // The segmented control: a row of two checkable buttons.
    auto* control = new QWidget(this);
    control->setObjectName(QStringLiteral("segmentedControl"));
    auto* row = new QHBoxLayout(control);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    segments = new QButtonGroup(control);
    const QString titles[] = {StringTable::text(table, QStringLiteral("SEGMENT_ACTIVE_KEYS")),
                              StringTable::text(table, QStringLiteral("SEGMENT_RETURNED_KEYS"))};
    for (int index = 0; index < 2; ++index) {
        auto* segment = new QPushButton(titles[index], control);
        segment->setCheckable(true);
        segments->addButton(segment, index);
        row->addWidget(segment, 1);
    }
    segments->button(0)->setChecked(true);
    connect(segments, &QButtonGroup::idClicked, this, &ManageChannelKeysViewController::segmentChanged);
    // Over the list: the navigation's bar shows the title.
    static_cast<QBoxLayout*>(layout())->insertWidget(0, control);
    QPushButton* add = installRightBarButton(this, QStringLiteral("+"));
    connect(add, &QPushButton::clicked, this, &ManageChannelKeysViewController::addPressed);
    QMetaObject::invokeMethod(this, &ManageChannelKeysViewController::startRequest, Qt::QueuedConnection);
}

ManageChannelKeysViewController::~ManageChannelKeysViewController() = default;

int ManageChannelKeysViewController::selectedSegment() const { return segments->checkedId(); }

void ManageChannelKeysViewController::setSelectedSegment(int segment) {
    segments->button(segment)->setChecked(true);
    segmentChanged();
}

bool ManageChannelKeysViewController::compareKeysByName(const Key& a, const Key& b) {
    return QString::localeAwareCompare(a.name.toCaseFolded(), b.name.toCaseFolded()) < 0;
}

void ManageChannelKeysViewController::filterKeys() {
    const int status = selectedSegment() == 0 ? 1 : 2;
    shown.clear();
    std::copy_if(allKeysValue.begin(), allKeysValue.end(), std::back_inserter(shown),
                 [status](const Key& key) { return key.status == status; });
    std::stable_sort(shown.begin(), shown.end(), &ManageChannelKeysViewController::compareKeysByName);
    reloadData();
}

void ManageChannelKeysViewController::segmentChanged() { filterKeys(); }

QWidget* ManageChannelKeysViewController::cellForRow(int row) {
    const Key& key = shown.at(row);
    auto* cell = new FrequencyKeyCell;
    cell->setParticipantName(key.name);
    cell->setGivenDate(key.dateGiven);
    cell->setLastUsedDate(key.dateLastUsed);
    cell->setIsFriend(key.isFriend);
    cell->setIsSelected(ticked.contains(key.name));
    return cell;
}

void ManageChannelKeysViewController::rowSelected(int row) {
    if (row >= 0 && row < rowCount() && ticked.isEmpty()) {
        // The first tick: the toolbar's action follows the segment.
        if (selectedSegment() == 0) {
            setToolbarAction(StringTable::text(table, QStringLiteral("ACTION_BUTTON_REVOKE")), [this] { revokeKeys(); });
        } else {
            setToolbarAction(StringTable::text(table, QStringLiteral("ACTION_BUTTON_DELETE")), [this] { deleteKeys(); });
        }
    }
    TickListViewController::rowSelected(row);
}

void ManageChannelKeysViewController::revokeKeys() {
    revokeAlertValue = AlertView::fromTable(
        this, table, QStringLiteral("ALERT_REVOKE_TITLE"),
        formatText(StringTable::text(table, QStringLiteral("ALERT_REVOKE_BODY")), {static_cast<int>(ticked.size())}),
        QStringLiteral("ALERT_REVOKE_BUTTON_CANCEL"), {QStringLiteral("ALERT_REVOKE_BUTTON_REVOKE")});
    revokeAlertValue->setAttribute(Qt::WA_DeleteOnClose);
    connect(revokeAlertValue, &AlertView::clickedButtonAtIndex, this, [this](int index) {
        if (index == 1) {
            deleteKeys();
        }
    });
    revokeAlertValue->show();
}

void ManageChannelKeysViewController::deleteKeys() {
    loading = false;
    addingValue = false;
    startRequest();
}

void ManageChannelKeysViewController::addPressed() {
    sheet = ActionSheet::fromTable(table, QString(),
                                   {QStringLiteral("ACTION_SHEET_SELECT_FRIENDS"), QStringLiteral("ACTION_SHEET_SEARCH_ZELK")},
                                   QStringLiteral("ACTION_SHEET_CANCEL"));
    connect(sheet, &ActionSheet::clickedButtonAtIndex, this, &ManageChannelKeysViewController::addSheetAnswered);
    sheet->showInView(this);
}

void ManageChannelKeysViewController::addSheetAnswered(int index) {
    if (index == 0) {
        auto* picker = new SelectFriendsViewController(talkScreen.friendsController());
        picker->setDelegate(this);
        ModalPresentation::present(this, picker, true);
    } else if (index == 1) {
        auto* search = new FriendsLookupViewController(talkScreen);
        search->setDelegate(this);
        ModalPresentation::present(this, search, true);
    }
}

void ManageChannelKeysViewController::selectFriendsSelectionMade(const QStringList& usernames) {
    added = usernames;
    addNewKeys();
}

void ManageChannelKeysViewController::friendsLookupDidSelectFriendUsername(const QString& username) {
    added = QStringList{username};
    addNewKeys();
}

void ManageChannelKeysViewController::addNewKeys() {
    const QString message =
        added.size() == 1
            ? formatText(StringTable::text(table, QStringLiteral("ALERT_ADD_BODY_ONE")), {added.first()})
            : formatText(StringTable::text(table, QStringLiteral("ALERT_ADD_BODY_MANY")), {static_cast<int>(added.size())});
    addAlertValue = AlertView::fromTable(this, table, QStringLiteral("ALERT_ADD_TITLE"), message,
                                         QStringLiteral("ALERT_ADD_BUTTON_CANCEL"), {QStringLiteral("ALERT_ADD_BUTTON_ADD")});
    addAlertValue->setAttribute(Qt::WA_DeleteOnClose);
    connect(addAlertValue, &AlertView::clickedButtonAtIndex, this, [this](int index) {
        if (index == 1) {
            loading = false;
            addingValue = true;
            startRequest();
            // The user search stays open until now; the friend picker has closed itself.
            ModalPresentation::dismiss(ModalPresentation::presentedViewController(this), true);
        }
    });
    addAlertValue->show();
}

void ManageChannelKeysViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    const uint32_t frequency = static_cast<uint32_t>(talkScreen.frequency());
    bool sent = false;
    if (loading) {
        LockedFrequencyRequest request;
        request.set_frequency(frequency);
        sent = callService(&CDistributedGandryClient::getGandryClientFrequencyLocksService, talkScreen,
                           [&](CGandryClientFrequencyLocksService& service, CRpcEndPoint* endPoint) {
                               service.getFrequencyOwnerKeys(endPoint, request, requestBridge->notificationCallback());
                           });
    } else if (addingValue && !added.isEmpty()) {
        currentAdded = added.first();
        AddFrequencyKeyRequest request;
        request.set_frequency(frequency);
        request.set_participant_name(currentAdded.toStdString());
        sent = callService(&CDistributedGandryClient::getGandryClientFrequencyLocksService, talkScreen,
                           [&](CGandryClientFrequencyLocksService& service, CRpcEndPoint* endPoint) {
                               service.addFrequencyKey(endPoint, request, requestBridge->notificationCallback());
                           });
        if (sent) {
            added.removeFirst();
        }
    } else if (!addingValue && !ticked.isEmpty()) {
        const QString name = ticked.first();
        const auto entry = std::find_if(allKeysValue.begin(), allKeysValue.end(),
                                        [&](const Key& key) { return key.name == name; });
        const bool active = entry != allKeysValue.end() && entry->status == 1;
        RevokeFrequencyKeyRequest request;
        request.set_frequency(frequency);
        request.set_participant_name(name.toStdString());
        sent = callService(&CDistributedGandryClient::getGandryClientFrequencyLocksService, talkScreen,
                           [&](CGandryClientFrequencyLocksService& service, CRpcEndPoint* endPoint) {
                               if (active) {
                                   service.revokeFrequencyKey(endPoint, request, requestBridge->notificationCallback());
                               } else {
                                   service.removeFrequencyKey(endPoint, request, requestBridge->notificationCallback());
                               }
                           });
        if (sent) {
            ticked.removeFirst();
        }
    } else {
        // The batch is done: a fresh load.
        requestBridge->dismiss();
        if (!addingValue) {
            toolbar()->hide();
        }
        loading = true;
        addingValue = false;
        startRequest();
        return;
    }
    if (!sent) {
        requestBridge->dismiss();
    }
}

void ManageChannelKeysViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* requestBridge,
                                                                   const RefCountedObjectWrapper& response,
                                                                   const CRpcClientHandle*) {
    if (!loading) {
        rpcMakeRequest(requestBridge);
        return;
    }
    allKeysValue.clear();
    const auto* reply = response.objectAs<CGetFrequencyKeysResponse>();
    if (reply) {
        for (const FrequencyKeyState& state : reply->message().keys()) {
            Key key;
            key.name = QString::fromStdString(state.participant_name());
            key.status = state.state();
            key.dateGiven = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(state.date_given()));
            key.dateLastUsed = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(state.date_last_used()));
            key.isFriend =
                talkScreen.friendsController() &&
                talkScreen.friendsController()->friendsArray().getParticipantIndexWithName(key.name) >= 0;
            allKeysValue.append(key);
        }
    }
    if (talkScreen.frequencyLocksController()) {
        talkScreen.frequencyLocksController()->setKeysFromResponse(reply ? &reply->message() : nullptr);
    }
    filterKeys();
    requestBridge->dismiss();
}

bool ManageChannelKeysViewController::rpcCanHandleRemoteExcpetionHandle(PendingRequestViewController* requestBridge,
                                                                        const CRpcClientHandle* handle) {
    if (!addingValue || static_cast<int>(handle->getRemoteException()) != duplicateKeyException) {
        return false;
    }
    duplicateAlert = AlertView::fromTable(
        this, table, QStringLiteral("ALERT_DUPLICATE_KEY_TITLE"),
        formatText(StringTable::text(table, QStringLiteral("ALERT_DUPLICATE_KEY_BODY")), {currentAdded}),
        QStringLiteral("ALERT_DUPLICATE_KEY_BUTTON_DISMISS"), {});
    duplicateAlert->setAttribute(Qt::WA_DeleteOnClose);
    duplicateAlert->show();
    requestBridge->dismiss();
    return true;
}
