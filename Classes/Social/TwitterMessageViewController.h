#pragma once

#include "Classes/Services/TimerService.h"
#include "Classes/Social/TwitterRequestScreen.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class TextChangeGuard;
namespace Ui {
class TwitterMessage;
}

// Lets the user edit the proposed post under the character limit and posts it as a status
// update with the app's hashtag, signed in with the stored Twitter account (a new access token
// for every post). Presented modally; texts from the string table
// "TwitterMessageViewController". Main thread.
class TwitterMessageViewController : public TwitterRequestScreen {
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
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

    void accessTokenReceived(const TwitterAccessToken& token, const QString& identifier) override;
    void requestSucceeded(const QString& identifier) override;

    QPlainTextEdit* messageTextView() const;
    QLabel* counterLabel() const;
protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether an edit that replaces `replaced` characters with `inserted` ones stays in the limit.
    bool acceptsEdit(int replaced, const QString& inserted);

    std::unique_ptr<Ui::TwitterMessage> ui;
    TextChangeGuard* guard = nullptr;
    QString messageBodyValue;
    int maximum;
    TimerService::TimerId counterHideTimer = 0;
};
