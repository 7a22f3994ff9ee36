#pragma once

#include "Classes/Services/LanguagesManager.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Services/TalkScreenHandle.h"

#include <QtCore/QList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <memory>

class ChannelListingCell;
class GlobalGetChannelsResponse;
class QButtonGroup;
class QListWidget;
class QPushButton;
namespace Ui {
class FeaturedChannels;
}

// The frequencies the server lists, in three views: all of them, the featured ones and the
// popular ones. Each appearance asks the server again (through the request bridge); choosing a
// row tunes the talk screen there and closes the screen. Presented modally. Main thread.
//
// A channel is a map: "frequency" (int), "name" (the topic), "static" (bool), and when the
// listing carries them "type" ("featured"), "language", "pop" and "mat" (ints).
class FeaturedChannelsViewController : public QWidget, public PendingRequestViewDelegate {
    Q_OBJECT
public:
    enum Segment { SegmentAll = 0, SegmentFeatured = 1, SegmentPopular = 2 };
    static constexpr int rowHeight = 84;

    // Reaches the talk screen through the handle (the running one's unless given).
    explicit FeaturedChannelsViewController(const TalkScreenHandle& talkScreen = TalkScreenHandle::current(),
                                            QWidget* parent = nullptr);
    ~FeaturedChannelsViewController() override;

    int selectedSegment() const { return segment; }
    // Selects the view without rebuilding the rows; they follow it with the next answer or change.
    void setSelectedSegment(int index);
    const QList<QVariantMap>& channels() const { return channelsValue; }
    void setChannels(const QList<QVariantMap>& value) { channelsValue = value; }
    const QList<QVariantMap>& currentChannels() const { return currentChannelsValue; }
    // The channels of an answer, in its order.
    static QList<QVariantMap> channelsFromResponse(const GlobalGetChannelsResponse& response);

    void segmentSelectorChanged();
    void cancelPressed();
    // The user chose the row.
    void selectRow(int row);

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override;
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

    QListWidget* channelsTableView() const;
    // The row's cell, null past the end.
    ChannelListingCell* cellAtRow(int row) const;
    QPushButton* segmentButton(int index) const;
    QPushButton* cancelButton() const;
    PendingRequestViewController* requestController() const { return bridge; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startRequest();
    void reloadData();

    TalkScreenHandle talkScreen;
    std::unique_ptr<Ui::FeaturedChannels> ui;
    QButtonGroup* segmentSelector = nullptr;
    int segment = SegmentAll;
    QList<QVariantMap> channelsValue;
    QList<QVariantMap> currentChannelsValue;
    PendingRequestViewController* bridge = nullptr;
    LanguagesManager languagesManager;
};
