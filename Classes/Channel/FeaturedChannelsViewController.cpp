#include "Classes/Channel/FeaturedChannelsViewController.h"

#include "Classes/Channel/ChannelListingCell.h"
#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"

#include "ClientServerService.zelk.h"
#include "GlobalGetChannels.zelk.h"
#include "GlobalGetChannelsResponse_FrequencyExtendedAttributes.pb.h"

#include "ui_FeaturedChannels.h"

#include <QtCore/QMetaObject>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <limits>

namespace {

const QString kFrequency = QStringLiteral("frequency");
const QString kPopularity = QStringLiteral("pop");

// a before b when its frequency is smaller.
bool channelFrequencyCompare(const QVariantMap& a, const QVariantMap& b) {
    return a.value(kFrequency).toInt() < b.value(kFrequency).toInt();
}

// The more popular first; on equal popularity the smaller frequency.
bool channelPopularityCompare(const QVariantMap& a, const QVariantMap& b) {
    const int popularityA = a.value(kPopularity).toInt();
    const int popularityB = b.value(kPopularity).toInt();
    if (popularityA != popularityB) {
        return popularityA > popularityB;
    }
    return channelFrequencyCompare(a, b);
}

} // namespace

FeaturedChannelsViewController::FeaturedChannelsViewController(const TalkScreenHandle& talkScreen,
                                                               QWidget* parent)
    : QWidget(parent), talkScreen(talkScreen), ui(std::make_unique<Ui::FeaturedChannels>()) {
    talkScreen.closeWithTalkScreen(this);
    ui->setupUi(this);
    setObjectName(QStringLiteral("FeaturedChannels"));
    setAttribute(Qt::WA_StyledBackground);
    segmentSelector = new QButtonGroup(this);
    segmentSelector->setExclusive(true);
    segmentSelector->addButton(ui->allSegment, SegmentAll);
    segmentSelector->addButton(ui->featuredSegment, SegmentFeatured);
    segmentSelector->addButton(ui->popularSegment, SegmentPopular);
    connect(segmentSelector, &QButtonGroup::idClicked, this, [this](int index) {
        segment = index;
        segmentSelectorChanged();
    });
    connect(ui->cancelButton, &QPushButton::clicked, this, &FeaturedChannelsViewController::cancelPressed);
    connect(ui->channelsTableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { selectRow(ui->channelsTableView->row(item)); });
    bridge = new PendingRequestViewController(this, QString(), this);
}

FeaturedChannelsViewController::~FeaturedChannelsViewController() = default;

void FeaturedChannelsViewController::setSelectedSegment(int index) {
    segment = index;
    if (QAbstractButton* button = segmentSelector->button(index)) {
        button->setChecked(true);
    }
}

QList<QVariantMap> FeaturedChannelsViewController::channelsFromResponse(const GlobalGetChannelsResponse& response) {
    QList<QVariantMap> list;
    for (const GlobalChannelEntry& entry : response.channels()) {
        QVariantMap channel{{kFrequency, static_cast<int>(entry.frequency())},
                            {QStringLiteral("name"), QString::fromStdString(entry.topic())},
                            {QStringLiteral("static"), entry.static_channel()}};
        if (entry.HasExtension(global_get_channels_response_frequency_extended_attributes)) {
            const GlobalGetChannels_FrequencyExtendedAttributesExtension& listing =
                entry.GetExtension(global_get_channels_response_frequency_extended_attributes);
            if (listing.has_featured() && listing.featured()) {
                channel.insert(QStringLiteral("type"), QStringLiteral("featured"));
            }
            if (listing.has_language()) {
                channel.insert(QStringLiteral("language"), QString::fromStdString(listing.language()));
            }
            if (listing.has_popularity()) {
                // Counted as an int: a larger number stands at the top of the range.
                channel.insert(kPopularity, static_cast<int>(std::min<std::uint32_t>(
                                                listing.popularity(), std::numeric_limits<std::int32_t>::max())));
            }
            if (listing.has_maturity_rating()) {
                channel.insert(QStringLiteral("mat"), static_cast<int>(listing.maturity_rating()));
            }
        }
        list.append(channel);
    }
    return list;
}

void FeaturedChannelsViewController::segmentSelectorChanged() {
    currentChannelsValue.clear();
    switch (segment) {
    case SegmentAll:
        currentChannelsValue = channelsValue;
        std::stable_sort(currentChannelsValue.begin(), currentChannelsValue.end(), channelFrequencyCompare);
        break;
    case SegmentFeatured:
        for (const QVariantMap& channel : channelsValue) {
            if (channel.value(QStringLiteral("type")).toString() == QLatin1String("featured")) {
                currentChannelsValue.append(channel);
            }
        }
        std::stable_sort(currentChannelsValue.begin(), currentChannelsValue.end(), channelFrequencyCompare);
        break;
    case SegmentPopular:
        for (const QVariantMap& channel : channelsValue) {
            if (channel.value(kPopularity).toInt() > 0) {
                currentChannelsValue.append(channel);
            }
        }
        std::stable_sort(currentChannelsValue.begin(), currentChannelsValue.end(), channelPopularityCompare);
        break;
    default:
        break;
    }
    reloadData();
}

void FeaturedChannelsViewController::reloadData() {
    QListWidget* table = ui->channelsTableView;
    table->clear();
    for (const QVariantMap& channel : currentChannelsValue) {
        auto* cell = new ChannelListingCell;
        cell->setTopic(channel.value(QStringLiteral("name")).toString());
        cell->setFrequency(formatText(QStringLiteral("%03d"), {channel.value(kFrequency).toInt()}));
        cell->setPopularity(channel.value(kPopularity, 0).toInt());
        if (channel.contains(QStringLiteral("language"))) {
            cell->setLanguage(
                languagesManager.localizedLanguageNameForISO(channel.value(QStringLiteral("language")).toString()));
        }
        cell->setMaturityRating(channel.value(QStringLiteral("mat"), 0).toInt());
        auto* item = new QListWidgetItem(table);
        item->setSizeHint(QSize(0, rowHeight));
        table->setItemWidget(item, cell);
    }
    if (table->count() > 0) {
        table->scrollToItem(table->item(0), QAbstractItemView::PositionAtTop);
    }
}

void FeaturedChannelsViewController::cancelPressed() { ModalPresentation::dismiss(this, true); }

void FeaturedChannelsViewController::selectRow(int row) {
    if (row < 0 || row >= currentChannelsValue.size()) {
        return;
    }
    const int frequency = currentChannelsValue.at(row).value(kFrequency).toInt();
    talkScreen.tuneToFrequency(frequency);
    ModalPresentation::dismiss(this, true);
}

void FeaturedChannelsViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QMetaObject::invokeMethod(this, &FeaturedChannelsViewController::startRequest, Qt::QueuedConnection);
}

void FeaturedChannelsViewController::startRequest() {
    if (isVisible()) {
        bridge->startInView(this);
    }
}

void FeaturedChannelsViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    const bool sent = callService(&CDistributedGandryClient::getClientServerService, talkScreen,
                                  [&](CClientServerService& service, CRpcEndPoint* endPoint) {
                                      service.getChannels(endPoint, GlobalGetChannelsRequest(),
                                                          requestBridge->notificationCallback());
                                  });
    if (!sent) {
        requestBridge->dismiss();
    }
}

void FeaturedChannelsViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* requestBridge,
                                                                  const RefCountedObjectWrapper& response,
                                                                  const CRpcClientHandle*) {
    requestBridge->dismiss();
    channelsValue.clear();
    if (const auto* reply = response.objectAs<CGlobalGetChannelsResponse>()) {
        channelsValue = channelsFromResponse(reply->message());
    }
    segmentSelectorChanged();
}

void FeaturedChannelsViewController::rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) {}

void FeaturedChannelsViewController::pendingRequestCancelled(PendingRequestViewController*) {}

QListWidget* FeaturedChannelsViewController::channelsTableView() const { return ui->channelsTableView; }

ChannelListingCell* FeaturedChannelsViewController::cellAtRow(int row) const {
    QListWidgetItem* item = ui->channelsTableView->item(row);
    return item ? qobject_cast<ChannelListingCell*>(ui->channelsTableView->itemWidget(item)) : nullptr;
}

QPushButton* FeaturedChannelsViewController::segmentButton(int index) const {
    return qobject_cast<QPushButton*>(segmentSelector->button(index));
}

QPushButton* FeaturedChannelsViewController::cancelButton() const { return ui->cancelButton; }
