// The talk screen's start-up, its client callbacks, the state views and the accessors.

#include "Classes/Talk/MainViewController.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/SystemSound.h"
#include "Client/CDistributedGandryClient.h"

#include <QtWidgets/QLabel>

MainViewController::MainViewController(QWidget* parent) : QWidget(parent) {
    resize(320, 568);
}

MainViewController::~MainViewController() = default;

void MainViewController::startup() {}
void MainViewController::startAuthentication() {}
void MainViewController::startGandryConnectionSequence() {}
void MainViewController::switchToState(std::int32_t) {}
void MainViewController::switchDisconnectedState(std::int32_t value) { pttDisconnectedStateValue = value; }
void MainViewController::switchAuthenticationState(std::int32_t value) { pttAuthenticationStateValue = value; }
void MainViewController::switchPublicState(std::int32_t value) { pttPublicStateValue = value; }
void MainViewController::switchWhisperState(std::int32_t value) { pttWhisperStateValue = value; }
void MainViewController::switchFriendsWhisperState(std::int32_t value) { pttFriendsWhisperStateValue = value; }
void MainViewController::switchToAuthenticationState() {}
void MainViewController::switchToDisconnectedState() {}
void MainViewController::setAuthenticationStateVisible(bool) {}
void MainViewController::setDisconnectedStateVisible(bool) {}
void MainViewController::switchToMainActive(bool) {}
void MainViewController::enabledAudioLevels() {}
void MainViewController::disableAudioLevels() {}
void MainViewController::tuneToFrequency(int) {}
void MainViewController::viewDidAppear(bool) {}
void MainViewController::viewWillDisappear(bool) {}
void MainViewController::setAudioController(std::unique_ptr<AUAudioController> value) {
    audioControllerValue = std::move(value);
}
int MainViewController::gandryStatus() const { return gandryClientValue ? gandryClientValue->getStatus() : 0; }
int MainViewController::frequency() const {
    return publicChannelFrequencyLabel != nullptr ? publicChannelFrequencyLabel->frequency() : 0;
}
QWidget* MainViewController::stateView(std::int32_t state) const {
    return state >= 0 && state < 5 ? stateViews[state] : nullptr;
}
AlertView* MainViewController::shownAlert() const { return nullptr; }
SystemSound* MainViewController::sound(SoundId id) const { return soundIds[id].get(); }
void MainViewController::clientStatusCallback(int, void*) {}
void MainViewController::floorStateCallback(int, void*) {}
void MainViewController::channelAttributesCallback(const BroadcastNodeAttributes*, void*) {}
void MainViewController::participantChangeCallback(const BroadcastParticipantUpdate*, void*) {}
void MainViewController::clientEventCallback(int, void*) {}
void MainViewController::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
void MainViewController::initGandryState() {}
void MainViewController::registerClientCallbacks() {}
void MainViewController::detachClientCallbacks() {}
Platform::CStreamSettings MainViewController::streamSettings() const { return Platform::CStreamSettings(); }
void MainViewController::authenticationAnimationTick() {}
void MainViewController::audioLevelTick() {}
