#include "Classes/Channel/ChannelSettingsViewController.h"

#include "Classes/Channel/ChannelChangeTopicViewController.h"
#include "Classes/Channel/LockedChannelAnnouncementViewController.h"
#include "Classes/Channel/ManageChannelKeysViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"
#include "Classes/WebPage/WebViewController.h"
#include "ui_ChannelSettings.h"

#include "ChannelAdminAttributesRequest.pb.h"
#include "ChannelAdminAttributesResponse.zelk.h"
#include "ChannelAdminAttributesService.zelk.h"
#include "ClientGandryAdminService.zelk.h"
#include "GandryClientFrequencyBanListService.zelk.h"
#include "GandryClientFrequencyLocksService.zelk.h"
#include "GetChannelAdminsResponse.zelk.h"
#include "GetFrequencyBanList.zelk.h"
#include "GetFrequencyLockingStateResponse.zelk.h"
#include "RpcVoid.pb.h"

#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString table = QStringLiteral("ChannelSettingsViewController");

// The operations of the request sequence.
enum Operation { LoadLock = 0, LoadAttributes, LoadAdmins, LoadBans, SaveLock, SaveAttributes, Saved };

void setAlpha(QWidget* view, qreal alpha) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

} // namespace

ChannelSettingsViewController::ChannelSettingsViewController(const TalkScreenLinks& links, QWidget* parent)
    : DismissableNavigationViewController(parent), links(links), ui(std::make_unique<Ui::ChannelSettings>()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new QWidget(this);
    ui->setupUi(form);
    column->addWidget(form, 1);
    const int frequency = links.gandryClient ? static_cast<int>(links.gandryClient->getCurrentFrequency()) : 0;
    setWindowTitle(frequencyTitle(frequency));

    // The view has loaded: remember the titles that get counts, install the disabled Save.
    manageAdminsTitle = ui->manageAdminsButton->text();
    manageBansTitle = ui->manageBansButton->text();
    QPushButton* save = installRightBarButton(this, StringTable::text(table, QStringLiteral("BUTTON_SAVE")));
    save->setEnabled(false);
    connect(save, &QPushButton::clicked, this, &ChannelSettingsViewController::savePressed);
    connect(ui->lockSwitch, &QCheckBox::clicked, this, &ChannelSettingsViewController::locksPressed);
    connect(ui->listenOnlySwitch, &QCheckBox::clicked, this, &ChannelSettingsViewController::listenOnlySwitchChanged);
    connect(ui->floorTimeField, &QLineEdit::returnPressed, this,
            [this] { floorTimeFieldShouldReturn(); });
    connect(ui->manageKeysButton, &QPushButton::clicked, this, &ChannelSettingsViewController::manageKeysButtonPressed);
    connect(ui->announcementButton, &QPushButton::clicked, this,
            &ChannelSettingsViewController::announcementButtonPressed);
    connect(ui->manageAdminsButton, &QPushButton::clicked, this, &ChannelSettingsViewController::manageAdminsPressed);
    connect(ui->manageBansButton, &QPushButton::clicked, this,
            &ChannelSettingsViewController::manageFrequencyBansPressed);
    connect(ui->changeTopicButton, &QPushButton::clicked, this, &ChannelSettingsViewController::changeTopicPressed);
    connect(ui->helpButton, &QPushButton::clicked, this, &ChannelSettingsViewController::helpPressed);

    bridge = std::make_unique<PendingRequestViewController>(
        this, StringTable::text(table, QStringLiteral("PROCESSING_REQUEST_LABEL")));
    // Loading starts once the screen is in its navigation.
    QMetaObject::invokeMethod(this, &ChannelSettingsViewController::start, Qt::QueuedConnection);
}

ChannelSettingsViewController::~ChannelSettingsViewController() = default;

void ChannelSettingsViewController::start() {
    operationValue = LoadLock;
    bridge->startInView(ScreenNavigation::overlayHost(this));
}

QPushButton* ChannelSettingsViewController::saveButtonItem() const { return rightBarButton(const_cast<ChannelSettingsViewController*>(this)); }
QCheckBox* ChannelSettingsViewController::lockSwitch() const { return ui->lockSwitch; }
QCheckBox* ChannelSettingsViewController::listenOnlySwitch() const { return ui->listenOnlySwitch; }
QLineEdit* ChannelSettingsViewController::floorTimeField() const { return ui->floorTimeField; }
QPushButton* ChannelSettingsViewController::manageAdminsButton() const { return ui->manageAdminsButton; }
QPushButton* ChannelSettingsViewController::manageBansButton() const { return ui->manageBansButton; }

void ChannelSettingsViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    CDistributedGandryClient* client = links.gandryClient;
    const int frequency = client ? static_cast<int>(client->getCurrentFrequency()) : 0;
    bool sent = true;
    switch (operationValue) {
    case LoadLock:
        sent = callService(&CDistributedGandryClient::getGandryClientFrequencyLocksService, client,
                           [&](CGandryClientFrequencyLocksService& service, CRpcEndPoint* endPoint) {
                               service.getFrequencyLockingState(endPoint, RpcVoid(),
                                                                requestBridge->notificationCallback());
                           });
        break;
    case LoadAttributes: {
        ChannelAdminAttributesRequest request;
        request.set_channel_frequency(frequency);
        sent = callService(&CDistributedGandryClient::getChannelAdminAttributesService, client,
                           [&](CChannelAdminAttributesService& service, CRpcEndPoint* endPoint) {
                               service.getAttributes(endPoint, request, requestBridge->notificationCallback());
                           });
        break;
    }
    case LoadAdmins:
        sent = callService(&CDistributedGandryClient::getClientGandryAdminService, client,
                           [&](CClientGandryAdminService& service, CRpcEndPoint* endPoint) {
                               service.getChannelAdmins(endPoint, RpcVoid(), requestBridge->notificationCallback());
                           });
        break;
    case LoadBans:
        sent = callService(&CDistributedGandryClient::getGandryClientFrequencyBanListService, client,
                           [&](CGandryClientFrequencyBanListService& service, CRpcEndPoint* endPoint) {
                               service.getList(endPoint, RpcVoid(), requestBridge->notificationCallback());
                           });
        break;
    case SaveLock:
        if (!lockingRequest.has_lock_status()) {
            operationValue = SaveAttributes;
            rpcMakeRequest(requestBridge);
            return;
        }
        lockingRequest.set_frequency(static_cast<uint32_t>(frequency));
        sent = callService(&CDistributedGandryClient::getGandryClientFrequencyLocksService, client,
                           [&](CGandryClientFrequencyLocksService& service, CRpcEndPoint* endPoint) {
                               service.setFrequencyLockingState(endPoint, lockingRequest,
                                                                requestBridge->notificationCallback());
                           });
        break;
    case SaveAttributes:
        if (!attributesRequest.attributes().has_floor_time()) {
            operationValue = Saved;
            rpcMakeRequest(requestBridge);
            return;
        }
        attributesRequest.set_channel_frequency(frequency);
        sent = callService(&CDistributedGandryClient::getChannelAdminAttributesService, client,
                           [&](CChannelAdminAttributesService& service, CRpcEndPoint* endPoint) {
                               service.setAttributes(endPoint, attributesRequest,
                                                     requestBridge->notificationCallback());
                           });
        break;
    default:
        requestBridge->dismiss();
        ScreenNavigation::pop(this);
        return;
    }
    if (!sent) {
        requestBridge->dismiss();
    }
}

void ChannelSettingsViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* requestBridge,
                                                                 const RefCountedObjectWrapper& response,
                                                                 const CRpcClientHandle*) {
    switch (operationValue) {
    case LoadLock: {
        const auto* state = response.objectAs<CGetFrequencyLockingStateResponse>();
        ui->lockSwitch->setChecked(state && state->message().lock_status() == FREQUENCY_LOCKED);
        break;
    }
    case LoadAttributes: {
        const auto* reply = response.objectAs<CChannelAdminAttributesResponse>();
        const ChannelAdminAttributes attributes = reply ? reply->message().attributes() : ChannelAdminAttributes();
        showFloorTime(attributes.floor_time());
        defaultFloorTimeValue = attributes.default_floor_time();
        ui->listenOnlySwitch->setChecked(attributes.floor_time() == -1);
        break;
    }
    case LoadAdmins: {
        const auto* reply = response.objectAs<CGetChannelAdminsResponse>();
        channelAdminsCountChanged(reply ? reply->message().admins_size() : 0);
        break;
    }
    case LoadBans: {
        const auto* reply = response.objectAs<CGetFrequencyBanListResponse>();
        channelBansCountChanged(reply ? reply->message().entries_size() : 0);
        requestBridge->dismiss();
        return;
    }
    default:
        break;
    }
    ++operationValue;
    rpcMakeRequest(requestBridge);
}

void ChannelSettingsViewController::rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) {
    ScreenNavigation::pop(this);
}

void ChannelSettingsViewController::pendingRequestCancelled(PendingRequestViewController*) {
    ScreenNavigation::pop(this);
}

void ChannelSettingsViewController::savePressed() {
    operationValue = SaveLock;
    bridge->startInView(ScreenNavigation::overlayHost(this));
}

void ChannelSettingsViewController::showFloorTime(int floorTime) {
    const bool listenOnly = floorTime == -1;
    ui->floorTimeField->setText(listenOnly ? QString() : QString::number(floorTime));
    ui->floorTimeField->setEnabled(!listenOnly);
    setAlpha(ui->floorTimeField, listenOnly ? 0.5 : 1.0);
}

void ChannelSettingsViewController::locksPressed() {
    const FrequencyLockStatus value = ui->lockSwitch->isChecked() ? FREQUENCY_LOCKED : FREQUENCY_UNLOCKED;
    if (!lockingRequest.has_lock_status()) {
        lockingRequest.set_lock_status(value);
    } else if (lockingRequest.lock_status() != value) {
        lockingRequest.clear_lock_status();
    }
    saveButtonItem()->setEnabled(true);
}

void ChannelSettingsViewController::recordFloorTime(int value) {
    ChannelAdminAttributes* attributes = attributesRequest.mutable_attributes();
    if (!attributes->has_floor_time()) {
        attributes->set_floor_time(value);
    } else if (attributes->floor_time() != value) {
        attributes->clear_floor_time();
    }
    saveButtonItem()->setEnabled(true);
}

void ChannelSettingsViewController::listenOnlySwitchChanged() {
    const bool listenOnly = ui->listenOnlySwitch->isChecked();
    showFloorTime(listenOnly ? -1 : defaultFloorTimeValue);
    recordFloorTime(listenOnly ? -1 : defaultFloorTimeValue);
}

bool ChannelSettingsViewController::isValidFloorTime(const QString& text) {
    bool number = false;
    const int value = text.toInt(&number);
    return number && QString::number(value) == text && value >= 5 && value <= 999;
}

bool ChannelSettingsViewController::floorTimeFieldShouldReturn() {
    const QString text = ui->floorTimeField->text();
    if (!isValidFloorTime(text)) {
        const QString alertTable = QStringLiteral("ChannelSettingsMoreViewController");
        floorTimeAlert = AlertView::fromTable(this, alertTable, QStringLiteral("ALERT_INVALID_FLOOR_TIME_TITLE"),
                                              StringTable::text(alertTable, QStringLiteral("ALERT_INVALID_FLOOR_TIME_BODY")),
                                              QStringLiteral("ALERT_INVALID_FLOOR_TIME_BUTTON_DISMISS"), {});
        floorTimeAlert->setAttribute(Qt::WA_DeleteOnClose);
        floorTimeAlert->show();
        return false;
    }
    saveButtonItem()->setEnabled(true);
    ChannelAdminAttributes* attributes = attributesRequest.mutable_attributes();
    attributes->set_floor_time(text.toInt());
    attributes->set_anonymous_floor_time(text.toInt());
    ui->floorTimeField->clearFocus();
    return true;
}

void ChannelSettingsViewController::setCount(QPushButton* button, const QString& title, int count) {
    button->setText(formatText(QStringLiteral("%@ (%d)"), {title, count}));
    if (count == 0) {
        button->setEnabled(false);
    }
}

void ChannelSettingsViewController::channelAdminsCountChanged(int count) {
    setCount(ui->manageAdminsButton, manageAdminsTitle, count);
}

void ChannelSettingsViewController::channelBansCountChanged(int count) {
    setCount(ui->manageBansButton, manageBansTitle, count);
}

void ChannelSettingsViewController::manageKeysButtonPressed() {
    ScreenNavigation::push(this, new ManageChannelKeysViewController(links));
}

void ChannelSettingsViewController::announcementButtonPressed() {
    ScreenNavigation::push(this, new LockedChannelAnnouncementViewController(links));
}

void ChannelSettingsViewController::manageAdminsPressed() {
    auto* admins = new ChannelAdminsViewController(links);
    admins->setDelegate(this);
    ScreenNavigation::push(this, admins);
}

void ChannelSettingsViewController::manageFrequencyBansPressed() {
    auto* bans = new FrequencyBanListViewController(links);
    bans->setDelegate(this);
    ScreenNavigation::push(this, bans);
}

void ChannelSettingsViewController::changeTopicPressed() {
    auto* topic = new ChannelChangeTopicViewController;
    topic->setFrequency(links.gandryClient ? static_cast<int>(links.gandryClient->getCurrentFrequency()) : 0);
    ScreenNavigation::push(this, topic);
}

void ChannelSettingsViewController::helpPressed() { presentHelp(this); }

void ChannelSettingsViewController::presentHelp(QWidget* from) {
    auto* page = new WebViewController(QStringLiteral("ModalWebView"));
    page->setWindowTitle(StringTable::text(table, QStringLiteral("WEB_VIEW_CHANNEL_FAQ_TITLE")));
    page->setDestination(QStringLiteral("channel_settings_faq"));
    page->setSource(QStringLiteral("channel_settings"));
    connect(page, &WebViewController::dismissed, page, [page] { ModalPresentation::dismiss(page); });
    ModalPresentation::present(ScreenNavigation::overlayHost(from), page);
}
