// The talk screen's views and its top-bar buttons.

#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/ChannelFrequencyView.h"
#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/SliderDialView.h"
#include "Classes/Talk/UIStickButton.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

QWidget* makeStateView(QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setGeometry(0, 0, parent->width(), parent->height());
    view->hide();
    return view;
}

} // namespace

void MainViewController::initMainState() {
    backgroundView = new QWidget(this);
    backgroundView->setGeometry(0, 0, width(), 44);
    statusBarImageView = new QLabel(this);
    pttButtonBackgroundValue = new QLabel(this);
    pttButtonRim = new QLabel(this);
    pttButton = new UIStickButton(this);
    pttButton->setEnabled(false);
    pttButton->hide();
    hitZone = new QPushButton(this);
    hitZone->hide();
    hitZoneLabel = new QLabel(this);
    hitZoneLabel->hide();
    dndStatusLabel = new QLabel(this);
    sliderDial = new SliderDialView(QRect(0, height() - 60, width(), 60), this);
    sliderDial->hide();
    announceAlertsController = new AlertsViewController(44, this);
    friendsButton = new QPushButton(this);
    friendsButton->hide();
    settingsButton = new QPushButton(this);
    settingsButton->hide();
    audioControlButton = new QPushButton(this);
    audioControlButton->hide();
    mwiButton = new QPushButton(this);
    mwiButton->hide();
    if (backgroundSupported) {
        backgroundingButton = new QPushButton(this);
        backgroundingButton->setGeometry(static_cast<int>(backgroundingButtonX), 6, 32, 32);
        backgroundingButton->setFlat(true);
        backgroundingButton->hide();
    }
}

void MainViewController::initDisconnectedState() {
    stateViews[StateDisconnected] = makeStateView(this);
    mainDisconnectionLabel = new QLabel(stateViews[StateDisconnected]);
}

void MainViewController::initAuthenticationState() {
    stateViews[StateAuthentication] = makeStateView(this);
    authenticationActionLabel = new QLabel(stateViews[StateAuthentication]);
    authenticationActionLabel->setGeometry(0, static_cast<int>(authenticationTextY), width(), 30);
    authenticationActionLabel->setAlignment(Qt::AlignCenter);
}

void MainViewController::initPublicState() {
    stateViews[StatePublic] = makeStateView(this);
    publicChannelFrequencyLabel = new ChannelFrequencyView(100, 250, stateViews[StatePublic]);
    publicChannelFrequencyLabel->setDelegate(this);
    publicChannelUsersNumberLabel = new QLabel(stateViews[StatePublic]);
    lockImage = new QLabel(stateViews[StatePublic]);
    frequencyLocksControllerValue = new FrequencyLocksController(this);
    frequencyLocksControllerValue->setGandryClient(gandryClient());
}

void MainViewController::initWhisperState() {
    stateViews[StateWhisper] = makeStateView(this);
    whisperLabel = new QLabel(stateViews[StateWhisper]);
}

void MainViewController::initFriendsWhisperState() {
    stateViews[StateFriendsWhisper] = makeStateView(this);
    friendsWhisperLabel = new QLabel(stateViews[StateFriendsWhisper]);
    friendsControllerValue = new FriendsController(gandryClient(), nullptr, &friendsUsers, this);
    friendsControllerValue->setAlertsViewController(announceAlertsController);
}

void MainViewController::updateFriendsButton() {}
void MainViewController::updateSettingsButton() {}
void MainViewController::updateBackgroundingButton() {}
void MainViewController::updateAudioControlButton() {}
void MainViewController::updateMWIButton() {}
void MainViewController::friendsButtonPressed() {}
void MainViewController::settingsButtonPressed() {}
void MainViewController::mwiButtonPressed() {}
void MainViewController::backgroundingButtonPressed() {}
void MainViewController::audioControlButtonPressed() {}
void MainViewController::tipsViewDismissed() {}
