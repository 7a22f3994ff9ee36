#pragma once

#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Services/ViewTimer.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"

#include <QtWidgets/QPlainTextEdit>

#include <functional>
#include <memory>

class PendingRequestViewController;
class QLabel;

// A text view that asks before every edit (typing, deleting, pasting) whether the range of the
// text may be replaced by the new text.
class GuardedTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    using ChangeCheck = std::function<bool(int location, int length, const QString& replacement)>;
    explicit GuardedTextView(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}
    void setChangeCheck(ChangeCheck check) { shouldChange = std::move(check); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool allowed(int location, int length, const QString& replacement) const;

    ChangeCheck shouldChange;
};

// The owner's short announcement to the key holders of the frequency: it starts with
// "@NNN: ", which cannot be changed, and holds at most 140 characters; a counter shows the
// characters left and fades two seconds after the last edit. Main thread.
class LockedChannelAnnouncementViewController : public DismissableNavigationViewController,
                                                public PendingRequestViewDelegate {
    Q_OBJECT
public:
    explicit LockedChannelAnnouncementViewController(const TalkScreenHandle& talkScreen,
                                                     QWidget* parent = nullptr);
    ~LockedChannelAnnouncementViewController() override;

    QString messageBody() const { return body; }
    void setMessageBody(const QString& value) { body = value; }
    int maxMessageLength() const { return 140; }

    void sendPressed();
    void flashCounter();
    void hideCounterFired();
    // The text view's check of one proposed edit.
    bool shouldChangeTextInRange(int location, int length, const QString& replacement);

    GuardedTextView* messageTextView() const { return textView; }
    QLabel* counterLabel() const { return counter; }
    PendingRequestViewController* requestController() const { return bridge.get(); }

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override;
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

private:
    TalkScreenHandle talkScreen;
    QString body;
    GuardedTextView* textView = nullptr;
    QLabel* counter = nullptr;
    ViewTimer counterHideTimer;
    std::unique_ptr<PendingRequestViewController> bridge;
};
