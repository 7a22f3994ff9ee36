#pragma once

#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Services/TimerService.h"
#include "Classes/Social/TwitterEngine.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

#include "Classes/Services/AlertView.h"
class PendingRequestViewController;
class QLabel;
class QPlainTextEdit;
namespace Ui {
class TwitterMessage;
}

// Lets the user edit the proposed post under the character limit and posts it as a status
// update with the app's hashtag, signed in with the stored Twitter account (a new access token
// for every post). Presented modally; texts from the string table
// "TwitterMessageViewController". Main thread.
class TwitterMessageViewController : public QWidget, public PendingRequestViewDelegate, public TwitterEngineDelegate {
    Q_OBJECT
public:
    // The hashtag every post ends with.
    static const QString hashtagSuffix;

    explicit TwitterMessageViewController(QWidget* parent = nullptr);
    ~TwitterMessageViewController() override;

    QString messageBody() const { return messageBodyValue; }
    // Shown in the editor.
    void setMessageBody(const QString& value);
    int maxMessageLength() const { return maximum; }

    void tweetPressed();
    void cancelPressed();
    void flashCounter();
    void hideCounterFired();

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override;
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

    void accessTokenReceived(const TwitterAccessToken& token, const QString& identifier) override;
    void requestSucceeded(const QString& identifier) override;
    void requestFailed(const QString& identifier, const TwitterError& error) override;

    QPlainTextEdit* messageTextView() const;
    QLabel* counterLabel() const;
    AlertView* failureAlert() const { return failureAlertView; }
    PendingRequestViewController* pendingRequest() const { return bridge.get(); }
    TwitterEngine* twitterEngine() const { return engine.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether an edit that replaces `replaced` characters with `inserted` ones stays in the limit.
    bool acceptsEdit(int replaced, const QString& inserted);

    std::unique_ptr<Ui::TwitterMessage> ui;
    QString messageBodyValue;
    int maximum;
    TimerService::TimerId counterHideTimer = 0;
    std::unique_ptr<TwitterEngine> engine;
    std::unique_ptr<PendingRequestViewController> bridge;
    QPointer<AlertView> failureAlertView;
};

// The failure alert of both Twitter screens: the service's "error" text from a JSON body, the
// body itself when it is not JSON, or the error's description; filled into the screen's
// "ALERT_REQUEST_FAILURE_BODY" by the safe formatter.
AlertView* twitterFailureAlert(QWidget* screen, const QString& table, const TwitterError& error);
