// The talk screen's start-up, its client callbacks, the state views and the accessors.

#include "Classes/Talk/MainViewController.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/FadeCover.h"
#include "Classes/Services/ViewAnimation.h"
#include "Classes/Services/MainThread.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/SystemSound.h"
#include "Classes/Shell/DeviceServices.h"
#include "Classes/Talk/AudioBarsView.h"
#include "Classes/Talk/SliderDialView.h"
#include "Classes/Talk/MainViewControllerLink.h"
#include "Classes/Talk/TextAnimation.h"
#include "Classes/Talk/UIStickButton.h"

#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard_FrequencyExtendedAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard_LockedFrequency.pb.h"
#include "BroadcastParticipantUpdate.pb.h"
#include "Client/CDistributedGandryClient.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QGraphicsOpacityEffect>

#include <atomic>
#include <thread>

using ViewAnimation::opacityOf;
using ViewAnimation::scaledFrame;
#include <QtWidgets/QLabel>

namespace {

const QString table = QStringLiteral("MainViewController");

} // namespace

MainViewController::MainViewController(QWidget* parent)
    : QWidget(parent), callbackLink(std::make_shared<MainViewControllerLink>(this)) {
    resize(320, 568);
    setFocusPolicy(Qt::StrongFocus);
}

MainViewController::~MainViewController() {
    life.end();
    // The client goes first, while everything its callbacks and threads may reach still exists.
    callbackLink->detach();
    if (gandryHostLookupThread) {
        gandryHostLookupThread->cancelled = true;
    }
    if (modalAudioControllerValue != nullptr) {
        modalAudioControllerValue->setAudioController(nullptr);
        modalAudioControllerValue->setGandryClient(nullptr);
    }
    audioControllerValue.reset();
    deleteClient();
}

void MainViewController::deleteClient() {
    if (!gandryClientValue) {
        return;
    }
    // A screen's result may hold the client's worker until this thread has handled it: the
    // client stops on a thread of its own while this thread serves such waits.
    std::unique_ptr<CDistributedGandryClient> client = std::move(gandryClientValue);
    std::atomic<bool> deleted{false};
    std::thread stopping([&] {
        client.reset();
        deleted = true;
        MainThread::wake();
    });
    MainThread::waitServingUntil([&] { return deleted.load(); });
    stopping.join();
}

// ---- Start-up ----------------------------------------------------------------------------------

void MainViewController::startup() {
    backgroundSupported = DeviceServices::shared().multitaskingSupported();
    clientAdmin = false;
    manualSignoutValue = false;
    pttStateValue = StateNone;

    gandryClientValue = std::make_unique<CDistributedGandryClient>();

    initMainState();
    initDisconnectedState();
    initAuthenticationState();
    initPublicState();
    initWhisperState();
    initFriendsWhisperState();
    initGandryState();

    enabledAudioLevels();

    registerClientCallbacks();

    // Every connection verifies the server: the configured trust anchors and control host name.
    const Platform::CStreamSettings settings = streamSettings();
    gandryClientValue->setReadStreamProperties(&settings);
    gandryClientValue->setWriteStreamProperties(&settings);

    audioControllerValue = std::make_unique<AUAudioController>(gandryClientValue.get());
    callbackLink->setAudioController(audioControllerValue.get());
    audioControllerValue->startupAudioSystem();
    audioControllerValue->setDelegate(this);

    modalAudioControllerValue = new ModalAudioController(this);
    modalAudioControllerValue->setAudioController(audioControllerValue.get());
    modalAudioControllerValue->setGandryClient(gandryClientValue.get());
}

void MainViewController::initGandryState() {
    channelUsers.removeAllParticipants();
    channelAnonymousUsers.removeAllParticipants();
    static const char* const names[SoundCount] = {"SOT", "WSOT", "WSOR", "EOT", "NACK", "voteout"};
    for (int index = 0; index < SoundCount; ++index) {
        soundIds[index] = std::make_unique<SystemSound>(QString::fromLatin1(names[index]));
    }
}

Platform::CStreamSettings MainViewController::streamSettings() const {
    Settings& settings = Settings::sharedSettings();
    Platform::CStreamSettings streamSettings;
    streamSettings.trustAnchorFile = settings.controlCAFile().toStdString();
    streamSettings.serverHostName = settings.controlHost().toStdString();
    return streamSettings;
}

void MainViewController::registerClientCallbacks() {
    CDistributedGandryClient* client = gandryClientValue.get();
    MainViewControllerLink* link = callbackLink.get();
    client->setThreadCallbacks(&createAutoreleasePool, &releaseAutoreleasePool);
    client->setStatusCallback(&MainViewController::clientStatusCallback, link);
    client->setSubStatusCallback(&MainViewController::floorStateCallback, link);
    client->setNodeAttributesCallback(&MainViewController::channelAttributesCallback, link);
    client->setParticipantUpdateCallback(&MainViewController::participantChangeCallback, link);
    client->setEventCallback(&MainViewController::clientEventCallback, link);
}

void MainViewController::detachClientCallbacks() {
    // Reports already on their way find the link detached; a worker waiting for the main
    // thread is released, and events inside the audio controller end (served here) first.
    callbackLink->detach();
    if (CDistributedGandryClient* client = gandryClientValue.get()) {
        client->setStatusCallback(nullptr, nullptr);
        client->setSubStatusCallback(nullptr, nullptr);
        client->setNodeAttributesCallback(nullptr, nullptr);
        client->setParticipantUpdateCallback(nullptr, nullptr);
        client->setEventCallback(nullptr, nullptr);
        client->setFriendUpdateCallback(nullptr, nullptr);
    }
}

// ---- The client's callbacks (the client's threads) --------------------------------------------

void MainViewController::clientStatusCallback(int status, void* context) {
    using Handler = void (MainViewController::*)();
    static const Handler handlers[] = {
        &MainViewController::statusChangeDisconnected,
        &MainViewController::statusChangeInitializingSecurity,
        &MainViewController::statusChangeGeneratingKeys,
        &MainViewController::statusChangeSecurityInitializationSuccessful,
        &MainViewController::statusChangeSecurityInitializationFailed,
        &MainViewController::statusChangeConnectionFailed,
        &MainViewController::statusChangeConnecting,
        &MainViewController::statusChangeConnected,
        &MainViewController::statusChangeRegistering,
        &MainViewController::statusChangeRegistered,
        &MainViewController::statusChangeRegistrationFailed,
        &MainViewController::statusChangeTuning,
        &MainViewController::statusChangeTuned,
        &MainViewController::statusChangeTuningFailed,
    };
    if (status < 0 || status > StatusTuningFailed || handlers[status] == nullptr) {
        return;
    }
    auto* link = static_cast<MainViewControllerLink*>(context);
    const Handler handler = handlers[status];
    // The tuned handler reads the client's own records: the client's thread waits for it.
    link->post([handler](MainViewController* screen) { (screen->*handler)(); }, status == StatusTuned);
}

void MainViewController::floorStateCallback(int subStatus, void* context) {
    using Handler = void (MainViewController::*)();
    static const Handler handlers[] = {
        &MainViewController::allIdle,          &MainViewController::floorRequested,
        &MainViewController::floorGranted,     &MainViewController::whisperRequested,
        &MainViewController::whisperGranted,
    };
    if (subStatus < 0 || subStatus > SubStatusWhispering) {
        return;
    }
    const Handler handler = handlers[subStatus];
    static_cast<MainViewControllerLink*>(context)->post(
        [handler](MainViewController* screen) { (screen->*handler)(); }, false);
}

void MainViewController::channelAttributesCallback(const BroadcastNodeAttributes* changed, void* context) {
    if (changed == nullptr) {
        return;
    }
    auto* link = static_cast<MainViewControllerLink*>(context);
    // Each handler reads the client's frequency records: the client's thread waits for each.
    if (changed->has_topic()) {
        link->post([](MainViewController* screen) { screen->topicChanged(); }, true);
    }
    if (changed->has_pin_board()) {
        if (changed->pin_board().HasExtension(broadcast_node_attributes_pin_board_locked_frequency)) {
            link->post([](MainViewController* screen) { screen->lockStateChanged(); }, true);
        }
        if (changed->pin_board().HasExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes)) {
            link->post([](MainViewController* screen) { screen->extendedAttributesChanged(); }, true);
        }
    }
}

void MainViewController::participantChangeCallback(const BroadcastParticipantUpdate* update, void* context) {
    if (update == nullptr) {
        return;
    }
    auto* link = static_cast<MainViewControllerLink*>(context);
    const std::uint32_t participantId = update->gandry_id();
    switch (update->update_type()) {
    case 1: {
        ParticipantPointer participant(new Participant(participantId, update->attributes()));
        link->post([participant](MainViewController* screen) { screen->addChannelParticipant(participant); }, false);
        break;
    }
    case 2:
        link->post([participantId](MainViewController* screen) { screen->removeChannelParticipant(participantId); },
                   false);
        break;
    case 3: {
        const BroadcastParticipantAttributes& attributes = update->attributes();
        QVariantMap values{{QStringLiteral("ID"), QVariant::fromValue<qulonglong>(participantId)}};
        if (attributes.has_dnd_status()) {
            if (attributes.dnd_status().has_public_dnd()) {
                values.insert(QStringLiteral("PUBLIC_DND"), int(attributes.dnd_status().public_dnd()));
            }
            if (attributes.dnd_status().has_whisper_dnd()) {
                values.insert(QStringLiteral("WHISPER_DND"), int(attributes.dnd_status().whisper_dnd()));
            }
        }
        if (attributes.has_voteout_status()) {
            values.insert(QStringLiteral("VOTEOUT"), int(attributes.voteout_status()));
        }
        if (attributes.has_admin_status()) {
            values.insert(QStringLiteral("ADMIN"), int(attributes.admin_status()));
        }
        if (attributes.has_dnd_status()) {
            link->post([values](MainViewController* screen) { screen->updateChannelParticipantDND(values); }, false);
        }
        if (attributes.has_voteout_status()) {
            link->post([values](MainViewController* screen) { screen->updateChannelParticipantVoteOut(values); },
                       false);
        }
        if (attributes.has_admin_status()) {
            link->post([values](MainViewController* screen) { screen->updateChannelParticipantAdmin(values); },
                       false);
        }
        break;
    }
    default:
        break;
    }
}

void MainViewController::clientEventCallback(int event, void* context) {
    auto* link = static_cast<MainViewControllerLink*>(context);
    // The audio controller takes every event on the client's thread.
    link->passEventToAudioController(event);
    using Handler = void (MainViewController::*)();
    Handler handler = nullptr;
    switch (event) {
    case EventFloorPreempted: handler = &MainViewController::floorPreempted; break;
    case EventFloorDenied: handler = &MainViewController::floorDenied; break;
    case EventWhisperDenied: handler = &MainViewController::whisperDenied; break;
    case EventWhisperRejected: handler = &MainViewController::whisperRejected; break;
    case EventWhisperPreempted: handler = &MainViewController::whisperPreempted; break;
    case EventVotedOutNoVoice: handler = &MainViewController::votedOutNoVoice; break;
    case EventVotedOutOrange: handler = &MainViewController::votedOutOrange; break;
    case EventVotedOutGreen: handler = &MainViewController::votedOutGreen; break;
    case EventAdminChanged: handler = &MainViewController::adminChanged; break;
    case EventFloorStarting: handler = &MainViewController::floorAudioPoke; break;
    case EventWhisperStarting: handler = &MainViewController::whisperAudioPoke; break;
    case EventFloorTimeLimitChanged: handler = &MainViewController::floorTimeLimitChanged; break;
    case EventNewMessageReceived: handler = &MainViewController::newMessageReceived; break;
    default: return;
    }
    link->post([handler](MainViewController* screen) { (screen->*handler)(); }, false);
}

// ---- State views ------------------------------------------------------------------------------

void MainViewController::switchToState(std::int32_t state) {
    if (state == pttStateValue || stateView(state) == nullptr) {
        return;
    }
    const std::int32_t previous = pttStateValue;
    if (publicAudioBarsView != nullptr) {
        publicAudioBarsView->hide();
    }
    if (whisperAudioBarsView != nullptr) {
        whisperAudioBarsView->hide();
    }
    setDisconnectedStateVisible(state == StateDisconnected);
    setAuthenticationStateVisible(state == StateAuthentication);
    setPublicStateVisible(state == StatePublic);
    setWhisperStateVisible(state == StateWhisper);
    setFriendsWhisperStateVisible(state == StateFriendsWhisper);

    QWidget* incoming = stateView(state);
    // The state views fill the top of the screen above the talk button, under every other view,
    // so that they never take the talk button's, the hit zone's or the dial's touches.
    const QRect home = stateViewHome(incoming);
    FadeCover::setAlpha(incoming, 0.0);
    incoming->setGeometry(scaledFrame(home, 0.1));
    incoming->show();
    incoming->lower();
    if (hitZone != nullptr) {
        hitZone->setEnabled(false);
    }

    // One animation of 0.3 s, ease-out: the new view grows and fades in, the old one shrinks
    // and fades out.
    QWidget* outgoing = stateView(previous);
    const QRect outgoingHome = outgoing != nullptr ? stateViewHome(outgoing) : home;
    QPointer<QWidget> in(incoming);
    QPointer<QWidget> out(outgoing);
    ViewAnimation::animate(
        this, 300, QEasingCurve::OutQuad,
        [in, out, home, outgoingHome](double progress) {
            if (in) {
                FadeCover::setAlpha(in, progress);
                in->setGeometry(scaledFrame(home, 0.1 + 0.9 * progress));
            }
            if (out) {
                FadeCover::setAlpha(out, 1.0 - progress);
                out->setGeometry(scaledFrame(outgoingHome, 1.0 - 0.9 * progress));
            }
        },
        [this, in, previous, home] {
            if (in) {
                in->setGeometry(home);
            }
            viewsTransitionCallbackFinishedContext(previous);
        });
    pttStateValue = state;
    audioLevelTimerFollowsState();
}

void MainViewController::switchDisconnectedState(std::int32_t value) {
    pttDisconnectedStateValue = value;
    if (pttStateValue == StateDisconnected) {
        switchToDisconnectedState();
    }
}

void MainViewController::switchAuthenticationState(std::int32_t value) {
    pttAuthenticationStateValue = value;
    if (pttStateValue == StateAuthentication) {
        switchToAuthenticationState();
    }
}

void MainViewController::switchPublicState(std::int32_t value) {
    pttPublicStateValue = value;
    if (pttStateValue == StatePublic) {
        switchToPublicState();
    }
    audioLevelTimerFollowsState();
}

void MainViewController::switchWhisperState(std::int32_t value) {
    pttWhisperStateValue = value;
    if (pttStateValue == StateWhisper) {
        switchToWhisperState();
    }
    audioLevelTimerFollowsState();
}

void MainViewController::switchFriendsWhisperState(std::int32_t value) {
    pttFriendsWhisperStateValue = value;
    if (pttStateValue == StateFriendsWhisper) {
        switchToFriendsWhisperState();
    }
    audioLevelTimerFollowsState();
}

void MainViewController::switchToAuthenticationState() {
    static const char* const keys[] = {"AUTHENTICATION_STATE_PROBING_TITLE", "AUTHENTICATION_STATE_INITIALIZING_TITLE",
                                       "AUTHENTICATION_STATE_GENERATING_KEYS_TITLE",
                                       "AUTHENTICATION_STATE_AUTHENTICATING"};
    const std::int32_t state = pttAuthenticationStateValue;
    if (state >= 0 && state < 4 && authenticationActionLabel != nullptr) {
        // Light grey, whatever colour the form gave the text.
        QString style = authenticationActionLabel->styleSheet();
        style.remove(QRegularExpression(QStringLiteral("(^|;)\\s*color\\s*:[^;]*")));
        authenticationActionLabel->setStyleSheet(style + QStringLiteral("; color: rgb(204, 204, 204);"));
        TextAnimation::bounceTextForce(authenticationActionLabel,
                                       StringTable::text(table, QString::fromLatin1(keys[state])), true);
    }
    if (!authenticationAnimationTimer.isActive()) {
        authenticationAnimationTimer.start(1000, true, [this] { authenticationAnimationTick(); });
    }
    switchToState(StateAuthentication);
}

void MainViewController::authenticationAnimationTick() {
    if (authenticationActionLabel != nullptr) {
        TextAnimation::bounceTextForce(authenticationActionLabel, authenticationActionLabel->text(), true);
    }
}

void MainViewController::setAuthenticationStateVisible(bool visible) {
    if (!visible) {
        authenticationAnimationTimer.stop();
    }
}

void MainViewController::setDisconnectedStateVisible(bool) {}

void MainViewController::switchToMainActive(bool active) {
    if (active) {
        const bool guest = isAnonymous();
        if (hitZone != nullptr) {
            hitZone->setVisible(!guest);
        }
        if (hitZoneLabel != nullptr) {
            hitZoneLabel->setVisible(!guest);
        }
        if (dndStatusLabel != nullptr) {
            dndStatusLabel->setVisible(!guest);
        }
        if (sliderDial != nullptr) {
            sliderDial->show();
        }
    }
}

// ---- Audio levels -----------------------------------------------------------------------------

void MainViewController::enabledAudioLevels() {
    if (audioControllerValue) {
        audioControllerValue->setAudioLevelEnabled(true);
    }
    audioLevelsEnabled = true;
    audioLevelTimerFollowsState();
}

void MainViewController::disableAudioLevels() {
    if (audioControllerValue) {
        audioControllerValue->setAudioLevelEnabled(false);
    }
    audioLevelsEnabled = false;
    testAudioTimer.stop();
}

AudioBarsView* MainViewController::audioLevelBars(float (AUAudioController::**level)()) const {
    switch (pttStateValue) {
    case StatePublic:
        if (pttPublicStateValue == PublicTalking) {
            *level = &AUAudioController::getFloorRecorderAudioLevel;
            return publicAudioBarsView;
        }
        if (pttPublicStateValue == PublicListening) {
            *level = &AUAudioController::getFloorPlaybackAudioLevel;
            return publicAudioBarsView;
        }
        return nullptr;
    case StateWhisper:
    case StateFriendsWhisper: {
        AudioBarsView* bars = pttStateValue == StateWhisper ? whisperAudioBarsView : friendsAudioBarsView;
        const std::int32_t state = pttStateValue == StateWhisper ? pttWhisperStateValue : pttFriendsWhisperStateValue;
        if (state == WhisperWhispering) {
            *level = &AUAudioController::getWhisperRecorderAudioLevel;
            return bars;
        }
        if (state == WhisperIncoming) {
            *level = &AUAudioController::getWhisperPlaybackAudioLevel;
            return bars;
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// The timer ticks only while a state shows a level (audio plays or records): an idle screen
// takes no wake-ups for it.
void MainViewController::audioLevelTimerFollowsState() {
    float (AUAudioController::*level)() = nullptr;
    const bool wanted = audioLevelsEnabled && audioLevelBars(&level) != nullptr;
    if (wanted && !testAudioTimer.isActive()) {
        testAudioTimer.start(50, true, [this] { audioLevelTick(); });
    } else if (!wanted) {
        testAudioTimer.stop();
    }
}

void MainViewController::audioLevelTick() {
    AUAudioController* audio = audioControllerValue.get();
    float (AUAudioController::*level)() = nullptr;
    AudioBarsView* bars = audioLevelBars(&level);
    if (bars == nullptr) {
        // A state left without a switch (fields set directly) ends the ticks here.
        if (level == nullptr) {
            testAudioTimer.stop();
        }
        return;
    }
    if (audio != nullptr) {
        bars->setAudioLevel((audio->*level)());
    }
}

void MainViewController::tuneToFrequency(int frequency) {
    if (publicChannelFrequencyLabel != nullptr) {
        publicChannelFrequencyLabel->setFrequency(frequency);
    }
    frequencyChanged();
}

// ---- Appearance ---------------------------------------------------------------------------------

void MainViewController::viewDidAppear(bool) {
    tellUnusableAudio();
    if (backgroundView == nullptr) {
        return;
    }
    auto* effect = opacityOf(backgroundView);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(700);
    fade->setStartValue(effect->opacity());
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainViewController::viewWillDisappear(bool) {
    if (backgroundView != nullptr) {
        opacityOf(backgroundView)->setOpacity(0.0);
    }
}

void MainViewController::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

// ---- Accessors ----------------------------------------------------------------------------------

void MainViewController::setAudioController(std::unique_ptr<AUAudioController> value) {
    // The link lets go of the old controller, and its events under way end, before it goes.
    callbackLink->setAudioController(value.get());
    audioControllerValue = std::move(value);
}

int MainViewController::gandryStatus() const { return gandryClientValue ? gandryClientValue->getStatus() : 0; }

int MainViewController::frequency() const {
    return publicChannelFrequencyLabel != nullptr ? publicChannelFrequencyLabel->frequency() : 0;
}

QWidget* MainViewController::stateView(std::int32_t state) const {
    return state >= 0 && state < 5 ? stateViews[state] : nullptr;
}

AlertView* MainViewController::shownAlert() const {
    for (AlertView* alert : {registrationFailureAlert.data(), notAgreedToTermsAlert.data(),
                             pendingActivationAlert.data(), facebookIdNotFoundAlert.data(), ignoreUserAlert.data(),
                             blockUserAlert.data(), reportAbuseConfirmation.data(), makeAdminConfirmation.data(),
                             makePermAdminConfirmation.data(), keysFailureAlert.data()}) {
        if (alert != nullptr && alert->isVisible()) {
            return alert;
        }
    }
    return nullptr;
}

SystemSound* MainViewController::sound(SoundId id) const { return soundIds[id].get(); }
