#pragma once

#include "Classes/Social/TwitterRequestScreen.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class QCheckBox;
class QLineEdit;
namespace Ui {
class TwitterSignIn;
}

// Asks for the user's Twitter name and password, checks them by getting an access token,
// stores them, optionally follows the app's own Twitter account, then opens the compose
// screen with the proposed post. Presented modally; texts from the string table
// "TwitterSignInViewController". Main thread.
class TwitterSignInViewController : public TwitterRequestScreen {
    Q_OBJECT
public:
    explicit TwitterSignInViewController(QWidget* parent = nullptr);
    ~TwitterSignInViewController() override;

    QString messageBody() const { return messageBodyValue; }
    void setMessageBody(const QString& value) { messageBodyValue = value; }

    void savePresed();
    void cancelPressed();
    // Opens the compose screen from the screen that presented this one (the timer's action).
    static void openMessage(QWidget* parent, const QString& messageBody);

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

    void accessTokenReceived(const TwitterAccessToken& token, const QString& identifier) override;
    void requestSucceeded(const QString& identifier) override;

    QLineEdit* usernameField() const;
    QLineEdit* passwordField() const;
    QCheckBox* followSwitch() const;
protected:
    void hideEvent(QHideEvent* event) override;
    void failureAlertDismissed() override;

private:
    void close();

    std::unique_ptr<Ui::TwitterSignIn> ui;
    QString messageBodyValue;
    bool following = false;
    QPointer<QWidget> parent;
    bool closing = false;
};
