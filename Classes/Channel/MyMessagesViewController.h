#pragma once

#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Shell/NavigationAwareDelegate.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class ParticipantMessageLogEntry;
class PendingRequestViewController;
class QListWidget;

// The user's message log in pages of 20, in the server's order: notices, shout-outs, friend
// requests, announcements, key notices and recorded whispers. A tapped row expands to its whole
// text, a recorded whisper into its player; rows are deleted with the delete gesture (the
// context menu or the Delete key). Opened by itself from the talk screen or inside the
// settings. Main thread.
class MyMessagesViewController : public DismissableNavigationViewController,
                                 public PendingRequestViewDelegate,
                                 public NavigationAwareDelegate {
    Q_OBJECT
public:
    enum Type {
        System = 1,
        Shoutout = 2,
        FriendRequest = 3,
        FriendAccept = 4,
        FriendFacebookAdd = 5,
        ChannelAnnouncement = 8,
        ChannelKeyAction = 9,
        OfflineWhisper = 16,
    };

    // One entry: "t" the date as text, "y" the type, "b" the body text, "i" the message id and
    // "ap" the action's arguments (numbers; none when the entry has no action or they are not
    // an array of numbers).
    struct Entry {
        QString t;
        int y = 0;
        QString b;
        std::uint32_t i = 0;
        std::optional<QList<qint64>> ap;
    };

    static constexpr int pageSize = 20;
    static constexpr int rowHeight = 48;
    // The longest body or action-argument JSON an entry is read from: far beyond a key with its
    // few arguments. A longer one is not read (as JSON that does not parse), so that a server's
    // entry of megabytes costs the screen nothing.
    static constexpr std::size_t maximumEntryJsonLength = 64 * 1024;

    explicit MyMessagesViewController(const TalkScreenHandle& talkScreen, QWidget* parent = nullptr);
    ~MyMessagesViewController() override;

    // The entry of one message of the log.
    static Entry entryFromMessage(const ParticipantMessageLogEntry& message);
    // The body of a message: its key's text with its arguments filled in.
    static QString bodyText(const QString& bodyJson);
    // The height of a text expanded: measured in the bold system font within 240 by 480 with
    // word wrap, plus 30; 48 for a text of one line or none.
    static int heightForText(const QString& text);
    static int fullHeightForCellDict(const Entry& entry);

    bool standalone() const { return standaloneValue; }
    void setStandalone(bool value) { standaloneValue = value; }
    const QList<Entry>& myMessages() const { return messages; }
    int fetchedMessages() const { return fetched; }
    bool allMessages() const { return all; }
    int highlightedRow() const { return highlighted; }
    int operation() const { return operationValue; }
    QWidget* selectedCell() const { return selected; }
    ModalAudioController* modalAudioController() const;
    int deletingIndexPath() const { return deletingRow; }

    // A tap on the row.
    void rowTapped(int row);
    // The delete gesture committed on the row.
    void commitDelete(int row);
    void donePressed();
    void viewDismissed();
    // Another screen covers or replaces the log: a playback ends.
    void navigationAwareWillDisappear() override { viewDismissed(); }
    void friendsAccessoryButtonPressed();

    QListWidget* tableView() const { return table; }
    PendingRequestViewController* requestController() const { return bridge.get(); }
    // The cell shown in the row, and its height.
    QWidget* cellAt(int row) const;
    int rowHeightAt(int row) const;
    int numberOfRows() const;

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) override {}
    void pendingRequestCancelled(PendingRequestViewController*) override {}
    bool rpcCanHandleRemoteExcpetionHandle(PendingRequestViewController*, const CRpcClientHandle*) override {
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* cellForRow(int row);
    QWidget* getStandardCellTableViewIndexPathDict(int row, const Entry& entry);
    QWidget* getAudioRecordingCellTableViewIndexPathDict(int row, const Entry& entry);
    void reloadData();
    void reloadRows(const QList<int>& rows);
    void startRequest();
    void collapseSelected();

    TalkScreenHandle talkScreen;
    bool standaloneValue = false;
    QList<Entry> messages;
    int fetched = 0;
    bool all = true;
    int highlighted = -1;
    int operationValue = 0;
    int deletingRow = -1;
    QPointer<QWidget> selected;
    QListWidget* table = nullptr;
    std::unique_ptr<PendingRequestViewController> bridge;
};
