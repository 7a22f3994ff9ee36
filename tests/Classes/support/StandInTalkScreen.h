#pragma once

// A talk screen for checks of the screens shown over it: each thing it offers is a field the
// check sets. While it lives its handle is the running one (TalkScreenHandle::current()), so
// screens made without a handle reach it too; end() ends it as the real one's terminate does.
//
//     StandInTalkScreen talk;
//     talk.client = fixture.client.get();
//     auto* screen = new ChannelAdminsViewController(talk.handle());

#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/Talk/AlertsViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>

class StandInTalkScreen : public TalkScreen {
public:
    StandInTalkScreen() = default;
    StandInTalkScreen(const StandInTalkScreen&) = delete;
    StandInTalkScreen& operator=(const StandInTalkScreen&) = delete;

    TalkScreenHandle handle() const { return life.handle(); }
    void end() { life.end(); }

    CDistributedGandryClient* gandryClient() const override { return client; }
    FriendsController* friendsController() const override { return friendsModel; }
    FrequencyLocksController* frequencyLocksController() const override { return keysModel; }
    ModalAudioController* modalAudioController() const override { return modalAudio; }
    QString gandryUsername() const override { return username; }
    QString gandryAuthenticationType() const override { return authenticationType; }
    int frequency() const override { return displayedFrequency; }
    void resetMWI() override { ++mwiResets; }
    void tuneToFrequency(int value) override { tunedFrequencies.push_back(value); }

    CDistributedGandryClient* client = nullptr;
    QPointer<FriendsController> friendsModel;
    QPointer<FrequencyLocksController> keysModel;
    QPointer<ModalAudioController> modalAudio;
    QString username;
    QString authenticationType;
    int displayedFrequency = 0;
    int mwiResets = 0;
    std::vector<int> tunedFrequencies;

private:
    // Last: it ends before the fields go.
    TalkScreenLife life{this};
};
