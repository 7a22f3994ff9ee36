#include "Classes/Channel/ChannelAdminsViewController.h"

#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/StringTable.h"

#include "ClientGandryAdminService.zelk.h"
#include "GetChannelAdminsResponse.zelk.h"
#include "RemoveChannelAdminsRequest.pb.h"
#include "RpcVoid.pb.h"

namespace {
const QString table = QStringLiteral("ChannelAdminsViewController");
}

ChannelAdminsViewController::ChannelAdminsViewController(const TalkScreenHandle& talkScreen, QWidget* parent)
    : TickListViewController(talkScreen, parent) {
    setWindowTitle(StringTable::text(table, QStringLiteral("NAVBAR_TITLE")));
    setToolbarAction(StringTable::text(table, QStringLiteral("TOOLBAR_BUTTON_REMOVE")), [this] { removeAdmins(); },
                     84);
    QMetaObject::invokeMethod(this, &ChannelAdminsViewController::startRequest, Qt::QueuedConnection);
}

QWidget* ChannelAdminsViewController::cellForRow(int row) {
    const QString& name = adminsValue.at(row);
    return tickCell(name, QString(), ticked.contains(name), getAccessoryViewCheck());
}

void ChannelAdminsViewController::removeAdmins() { startBatch(); }

void ChannelAdminsViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    bool sent = false;
    if (loading) {
        sent = callService(&CDistributedGandryClient::getClientGandryAdminService, talkScreen,
                           [&](CClientGandryAdminService& service, CRpcEndPoint* endPoint) {
                               service.getChannelAdmins(endPoint, RpcVoid(), requestBridge->notificationCallback());
                           });
    } else {
        RemoveChannelAdminsRequest request;
        for (const QString& name : ticked) {
            request.add_admins()->set_username(name.toStdString());
        }
        sent = callService(&CDistributedGandryClient::getClientGandryAdminService, talkScreen,
                           [&](CClientGandryAdminService& service, CRpcEndPoint* endPoint) {
                               service.removeChannelAdmins(endPoint, request, requestBridge->notificationCallback());
                           });
    }
    if (!sent) {
        requestBridge->dismiss();
    }
}

void ChannelAdminsViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* requestBridge,
                                                               const RefCountedObjectWrapper& response,
                                                               const CRpcClientHandle*) {
    requestBridge->dismiss();
    if (loading) {
        adminsValue.clear();
        if (const auto* reply = response.objectAs<CGetChannelAdminsResponse>()) {
            for (const ChannelAdmin& admin : reply->message().admins()) {
                adminsValue.append(QString::fromStdString(admin.username()));
            }
        }
        reloadData();
        return;
    }
    if (delegateValue) {
        delegateValue->channelAdminsCountChanged(static_cast<int>(adminsValue.size() - ticked.size()));
    }
    ScreenNavigation::pop(this);
}

void ChannelAdminsViewController::pendingRequestCancelled(PendingRequestViewController*) {
    ScreenNavigation::pop(this);
}
