#pragma once

#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Services/ViewTimer.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"

#include <memory>

class PendingRequestViewController;
class QLabel;
class QPlainTextEdit;
class TextChangeGuard;

// The owner's short announcement to the key holders of the frequency: it starts with
// "@NNN: ", which cannot be changed, and holds at most 140 characters; a counter shows the
// characters left and fades two seconds after the last edit. Main thread.
class LockedChannelAnnouncementViewController : public DismissableNavigationViewController,
                                                public PendingRequestViewDelegate {
    Q_OBJECT
public:
    explicit LockedChannelAnnouncementViewController(const TalkScreenLinks& links, QWidget* parent = nullptr);
    ~LockedChannelAnnouncementViewController() override;

    QString messageBody() const { return body; }
    void setMessageBody(const QString& value) { body = value; }
    int maxMessageLength() const { return 140; }

    void sendPressed();
    void flashCounter();
    void hideCounterFired();
    // The text view's check of one proposed edit (every edit, whatever made it).
    bool shouldChangeTextInRange(int location, int length, const QString& replacement);

    QPlainTextEdit* messageTextView() const { return textView; }
    QLabel* counterLabel() const { return counter; }
    PendingRequestViewController* requestController() const { return bridge.get(); }

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override;
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

private:
    TalkScreenLinks links;
    QString body;
    QPlainTextEdit* textView = nullptr;
    TextChangeGuard* guard = nullptr;
    QLabel* counter = nullptr;
    ViewTimer counterHideTimer;
    std::unique_ptr<PendingRequestViewController> bridge;
};
