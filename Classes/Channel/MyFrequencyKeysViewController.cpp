#include "Classes/Channel/MyFrequencyKeysViewController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"

#include "GandryClientFrequencyLocksService.zelk.h"
#include "GetFrequencyKeysResponse.zelk.h"
#include "LockedFrequencyRequest.pb.h"
#include "RpcVoid.pb.h"

#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {
const QString table = QStringLiteral("MyFrequencyKeysViewController");
}

MyFrequencyKeysViewController::MyFrequencyKeysViewController(const TalkScreenHandle& talkScreen,
                                                             QWidget* parent)
    : TickListViewController(talkScreen, parent) {
    setWindowTitle(StringTable::text(table, QStringLiteral("NAV_TITLE")));
    QPushButton* done = installRightBarButton(this, StringTable::text(table, QStringLiteral("BUTTON_DONE")));
    connect(done, &QPushButton::clicked, this, &MyFrequencyKeysViewController::donePressed);
    setToolbarAction(StringTable::text(table, QStringLiteral("ACTION_BUTTON_RETURN")), [this] { returnKeys(); });
    QMetaObject::invokeMethod(this, &MyFrequencyKeysViewController::startRequest, Qt::QueuedConnection);
}

QList<int> MyFrequencyKeysViewController::selectedKeys() const {
    QList<int> frequencies;
    for (const QString& key : ticked) {
        frequencies.append(key.toInt());
    }
    return frequencies;
}

QWidget* MyFrequencyKeysViewController::cellForRow(int row) {
    const Key& key = keys.at(row);
    const QString given = formatText(QStringLiteral("%@ %@"),
                                     {StringTable::text(table, QStringLiteral("DATE_ADDED")), listDate(key.dateGiven)});
    return tickCell(frequencyTitle(key.frequency), given, ticked.contains(rowKey(row)), getAccessoryViewCheck());
}

void MyFrequencyKeysViewController::donePressed() { ScreenNavigation::dismissNavigation(this, modalParentViewController()); }

void MyFrequencyKeysViewController::returnKeys() {
    alert = AlertView::fromTable(this, table, QStringLiteral("ALERT_RETURN_TITLE"),
                                 formatText(StringTable::text(table, QStringLiteral("ALERT_RETURN_BODY")),
                                            {static_cast<int>(ticked.size())}),
                                 QStringLiteral("ALERT_RETURN_BUTTON_CANCEL"), {QStringLiteral("ALERT_RETURN_BUTTON_RETURN")});
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &AlertView::clickedButtonAtIndex, this, &MyFrequencyKeysViewController::alertAnswered);
    alert->show();
}

void MyFrequencyKeysViewController::alertAnswered(int index) {
    if (index == 1) {
        startBatch();
    }
}

void MyFrequencyKeysViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    batchStep(
        requestBridge,
        [&] {
            return callService(&CDistributedGandryClient::getGandryClientFrequencyLocksService, talkScreen,
                               [&](CGandryClientFrequencyLocksService& service, CRpcEndPoint* endPoint) {
                                   service.getFrequencyParticipantKeys(endPoint, RpcVoid(),
                                                                       requestBridge->notificationCallback());
                               });
        },
        [&](const QString& frequency) {
            LockedFrequencyRequest request;
            request.set_frequency(frequency.toUInt());
            return callService(&CDistributedGandryClient::getGandryClientFrequencyLocksService, talkScreen,
                               [&](CGandryClientFrequencyLocksService& service, CRpcEndPoint* endPoint) {
                                   service.returnFrequencyKey(endPoint, request, requestBridge->notificationCallback());
                               });
        });
}

void MyFrequencyKeysViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* requestBridge,
                                                                 const RefCountedObjectWrapper& response,
                                                                 const CRpcClientHandle*) {
    if (batchStepDone(requestBridge)) {
        return;
    }
    keys.clear();
    if (const auto* reply = response.objectAs<CGetFrequencyKeysResponse>()) {
        for (const FrequencyKeyState& state : reply->message().keys()) {
            keys.append(Key{static_cast<int>(state.frequency()),
                            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(state.date_given()))});
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.frequency < b.frequency; });
    reloadData();
    requestBridge->dismiss();
}

void MyFrequencyKeysViewController::pendingRequestCancelled(PendingRequestViewController*) {
    ScreenNavigation::pop(this);
}
