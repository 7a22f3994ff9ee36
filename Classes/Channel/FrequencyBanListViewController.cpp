#include "Classes/Channel/FrequencyBanListViewController.h"

#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"

#include "FrequencyUnbanParticipant.pb.h"
#include "GandryClientFrequencyBanListService.zelk.h"
#include "GetFrequencyBanList.zelk.h"
#include "RpcVoid.pb.h"

#include <algorithm>

namespace {
const QString table = QStringLiteral("FrequencyBanListViewController");
}

FrequencyBanListViewController::FrequencyBanListViewController(const TalkScreenHandle& talkScreen,
                                                               QWidget* parent)
    : TickListViewController(talkScreen, parent) {
    setWindowTitle(StringTable::text(table, QStringLiteral("NAV_TITLE")));
    setToolbarAction(StringTable::text(table, QStringLiteral("ACTION_BUTTON_REMOVE")), [this] { removeBans(); });
    QMetaObject::invokeMethod(this, &FrequencyBanListViewController::startRequest, Qt::QueuedConnection);
}

QWidget* FrequencyBanListViewController::cellForRow(int row) {
    const Ban& ban = bans.at(row);
    const QString added =
        formatText(QStringLiteral("%@ %@"), {StringTable::text(table, QStringLiteral("DATE_ADDED")), listDate(ban.added)});
    return tickCell(ban.username, added, ticked.contains(ban.username), getAccessoryViewCheck());
}

void FrequencyBanListViewController::removeBans() { startBatch(); }

void FrequencyBanListViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    batchStep(
        requestBridge,
        [&] {
            return callService(&CDistributedGandryClient::getGandryClientFrequencyBanListService, talkScreen,
                               [&](CGandryClientFrequencyBanListService& service, CRpcEndPoint* endPoint) {
                                   service.getList(endPoint, RpcVoid(), requestBridge->notificationCallback());
                               });
        },
        [&](const QString& name) {
            FrequencyUnbanParticipantRequest request;
            request.set_username(name.toStdString());
            return callService(&CDistributedGandryClient::getGandryClientFrequencyBanListService, talkScreen,
                               [&](CGandryClientFrequencyBanListService& service, CRpcEndPoint* endPoint) {
                                   service.unban(endPoint, request, requestBridge->notificationCallback());
                               });
        });
}

void FrequencyBanListViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* requestBridge,
                                                                  const RefCountedObjectWrapper& response,
                                                                  const CRpcClientHandle*) {
    if (batchStepDone(requestBridge)) {
        return;
    }
    bans.clear();
    if (const auto* reply = response.objectAs<CGetFrequencyBanListResponse>()) {
        for (const FrequencyBanListEntry& entry : reply->message().entries()) {
            bans.append(Ban{QString::fromStdString(entry.username()),
                            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(entry.date_added()))});
        }
    }
    std::stable_sort(bans.begin(), bans.end(), [](const Ban& a, const Ban& b) { return a.added < b.added; });
    reloadData();
    requestBridge->dismiss();
    if (delegateValue) {
        delegateValue->channelBansCountChanged(static_cast<int>(bans.size()));
    }
}

void FrequencyBanListViewController::pendingRequestCancelled(PendingRequestViewController*) {
    ScreenNavigation::pop(this);
}
