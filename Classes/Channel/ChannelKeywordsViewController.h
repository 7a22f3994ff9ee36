#pragma once

#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"

#include <memory>

class PendingRequestViewController;
class QPlainTextEdit;
class QPushButton;

// Told the keywords that were saved.
class ChannelKeywordsViewControllerDelegate {
public:
    virtual ~ChannelKeywordsViewControllerDelegate() = default;
    virtual void channelKeywordsChanged(const QString& keywords) = 0;
};

// The search keywords of the tuned frequency, free text saved as the frequency's extended
// attribute. Without keywords given the text view shows a hint that the first tap clears.
// Main thread.
class ChannelKeywordsViewController : public DismissableNavigationViewController, public PendingRequestViewDelegate {
    Q_OBJECT
public:
    explicit ChannelKeywordsViewController(const TalkScreenHandle& talkScreen,
                                           const QString& originalKeywords = QString(),
                                           QWidget* parent = nullptr);
    ~ChannelKeywordsViewController() override;

    QString originalKeywords() const { return original; }
    ChannelKeywordsViewControllerDelegate* delegate() const { return delegateValue; }
    void setDelegate(ChannelKeywordsViewControllerDelegate* value) { delegateValue = value; }

    void savePressed();
    void helpPressed();
    // The text view's begin-editing answer (editing is always allowed).
    bool textViewShouldBeginEditing();

    QPlainTextEdit* keywordsTextView() const { return textView; }
    QPushButton* saveButtonItem() const;
    PendingRequestViewController* requestController() const { return bridge.get(); }

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController*, const CRpcClientHandle*) override {}
    void pendingRequestCancelled(PendingRequestViewController*) override {}

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TalkScreenHandle talkScreen;
    QString original;
    bool showingHint = false;
    ChannelKeywordsViewControllerDelegate* delegateValue = nullptr;
    QPlainTextEdit* textView = nullptr;
    std::unique_ptr<PendingRequestViewController> bridge;
};
