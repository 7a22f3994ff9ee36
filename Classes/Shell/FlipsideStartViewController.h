#pragma once

#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace Ui {
class FlipsideStart;
}

// The first page of the settings' modal navigation: one row a screen (account, preferences,
// help, channel settings, messages, friends, keys held, support), each pushed onto the
// navigation; the channel-settings row only for the frequency's owner and those above. Shows the
// running version and the signed-in user. Lives with the in-app web page, which its help row
// opens. Main thread.
class FlipsideStartViewController : public DismissableNavigationViewController {
    Q_OBJECT
public:
    // The talk screen the rows take the client, the models and the user name from; the running
    // one's unless given.
    explicit FlipsideStartViewController(const TalkScreenHandle& talkScreen = TalkScreenHandle::current(),
                                         QWidget* parent = nullptr);
    ~FlipsideStartViewController() override;

    void myAccountPressed();
    void myPreferencesPressed();
    void helpPressed();
    void channelSettingsPressed();
    void myMessagesPressed();
    void myFriendsPressed();
    void myKeysPressed();
    void supportPressed();
    // The debug switch is never shown; turning it does nothing.
    void debugSwitchChanged() {}

    QPushButton* channelSettingsButton() const;
    QLabel* versionLabel() const;
    QLabel* signedInAsLabel() const;
    QCheckBox* debugSwitch() const;
    QLabel* debugLabel() const;

private:
    std::unique_ptr<Ui::FlipsideStart> form;
    void push(QWidget* screen);
    void viewLoaded();
    TalkScreenHandle talkScreen;
};
