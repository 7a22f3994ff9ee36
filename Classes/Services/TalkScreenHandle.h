#pragma once

#include "Classes/Services/AppLog.h"
#include "Client/CDistributedGandryClient.h"
#include "Client/CRpcServiceBinding.h"
#include "QXThreads/CException.h"
#include "QXThreads/CReleaseOnExit.h"
#include "Rpc/CConnectionRpcEndPoint.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <memory>

class AUAudioController;
class FrequencyLocksController;
class FriendsController;
class ModalAudioController;
class QLabel;
class QWidget;

// What the talk screen offers the screens shown over it: its client, audio controller, models,
// user name and displayed frequency, and the few things a screen asks of it. The talk screen
// implements it (a check may stand in for it); the screens reach it only through a
// TalkScreenHandle, never by pointer.
class TalkScreen {
public:
    virtual ~TalkScreen() = default;

    virtual CDistributedGandryClient* gandryClient() const { return nullptr; }
    virtual AUAudioController* audioController() const { return nullptr; }
    virtual FriendsController* friendsController() const { return nullptr; }
    virtual FrequencyLocksController* frequencyLocksController() const { return nullptr; }
    virtual ModalAudioController* modalAudioController() const { return nullptr; }
    virtual QString gandryUsername() const { return QString(); }
    virtual QString gandryAuthenticationType() const { return QString(); }
    // The number the frequency display shows.
    virtual int frequency() const { return 0; }
    virtual QLabel* pttButtonBackground() const { return nullptr; }
    // Hides the message-waiting button.
    virtual void resetMWI() {}
    virtual void tuneToFrequency(int frequency) {}
    virtual void startAuthentication() {}
    virtual void setGandryPassword(const QString& password) {}
    // The ignore list the talk screen keeps (one map per name: "name", "isFriend"), and taking a
    // name off it.
    virtual QVariantList getIgnoreList() const { return QVariantList(); }
    virtual void removeIgnoreListEntryForUsername(const QString& username) {}
};

// The one way a screen reaches the talk screen and its client. A handle is a value, copied
// freely into every screen that needs it; it goes empty when the talk screen ends, and from then
// on every question it answers with nothing (null, empty, 0) and every request it drops. A
// screen that holds one gives itself to closeWithTalkScreen, so that it closes when the talk
// screen ends. Main thread.
class TalkScreenHandle {
public:
    // Empty: reaches nothing and closes nothing.
    TalkScreenHandle() = default;

    // The handle of the talk screen that runs now; an empty one while none runs.
    static TalkScreenHandle current();

    // Whether the talk screen still runs: false for an empty handle and once it has ended.
    bool isLive() const;

    CDistributedGandryClient* gandryClient() const;
    AUAudioController* audioController() const;
    FriendsController* friendsController() const;
    FrequencyLocksController* frequencyLocksController() const;
    ModalAudioController* modalAudioController() const;
    QString gandryUsername() const;
    QString gandryAuthenticationType() const;
    int frequency() const;
    QLabel* pttButtonBackground() const;
    void resetMWI() const;
    void tuneToFrequency(int frequency) const;
    void startAuthentication() const;
    void setGandryPassword(const QString& password) const;
    QVariantList ignoreList() const;
    void removeIgnoreListEntryForUsername(const QString& username) const;

    // The screen (or window) closes when the talk screen ends, before its client goes: a modal
    // layer holding it is dismissed with everything in it, a window is closed. When the talk
    // screen has ended already the screen closes as soon as the main thread is free. Nothing for
    // an empty handle that never had a talk screen.
    void closeWithTalkScreen(QWidget* screen) const;

    // Closes one screen as the end of the talk screen does.
    static void closeScreen(QWidget* screen);

private:
    friend class TalkScreenLife;
    struct State;
    explicit TalkScreenHandle(std::shared_ptr<State> state) : state(std::move(state)) {}
    TalkScreen* screen() const;
    // The state of the talk screen that runs now.
    static std::weak_ptr<State>& currentState();

    std::shared_ptr<State> state;
};

// The talk screen's side of its handles: made when the talk screen is made (its handle is then
// the current one), ended when the talk screen ends. Ending closes every screen given to
// closeWithTalkScreen, newest first, after every handle has gone empty. Main thread.
class TalkScreenLife {
public:
    explicit TalkScreenLife(TalkScreen* screen);
    // Ends the life when it has not ended yet.
    ~TalkScreenLife();
    TalkScreenLife(const TalkScreenLife&) = delete;
    TalkScreenLife& operator=(const TalkScreenLife&) = delete;

    TalkScreenHandle handle() const { return TalkScreenHandle(state); }
    void end();
    bool hasEnded() const;

private:
    std::shared_ptr<TalkScreenHandle::State> state;
};

// Makes one call on a fresh binding of the talk screen's client and releases the binding's end
// point. False, with nothing sent, when the handle is empty or the binding cannot be had (no
// connection; logged): the screen then takes its request overlay down.
template <class TService, class TCall>
bool callService(CRpcServiceBinding<TService> (CDistributedGandryClient::*binding)(),
                 const TalkScreenHandle& talkScreen, TCall call) {
    CDistributedGandryClient* client = talkScreen.gandryClient();
    if (client == nullptr) {
        return false;
    }
    try {
        const CRpcServiceBinding<TService> bound = (client->*binding)();
        CReleaseOnExit endPoint(bound.endPoint);
        call(*bound.service, bound.endPoint);
        return true;
    } catch (const QX_Common::CException& exception) {
        appLog(QStringLiteral("Unable to make a request: ") + QString::fromStdString(exception.getMessage()));
        return false;
    }
}
