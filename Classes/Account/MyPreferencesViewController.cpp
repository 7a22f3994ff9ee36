#include "Classes/Account/MyPreferencesViewController.h"

#include "Classes/Account/TalkButtonImageViewController.h"
#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/Shell/DeviceServices.h"

#include "ui_MyPreferencesView.h"

#include <cmath>

MyPreferencesViewController::MyPreferencesViewController(QWidget* parent)
    : AccountPage(QStringLiteral("MyPreferencesViewController"), parent),
      form(std::make_unique<Ui::MyPreferencesView>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAV_TITLE")));
    addDoneButton();

    Settings& settings = Settings::sharedSettings();
    form->autoLockSwitch->setChecked(settings.disableAutoLock());
    form->backgroundNotificationsSwitch->setChecked(settings.backgroundNotifications());
    form->squelchSoundSwitch->setChecked(settings.squelchSound());
    form->stickyButtonSwitch->setChecked(settings.stickyButton());
    if (!DeviceServices::shared().multitaskingSupported()) {
        form->backgroundNotificationsSwitch->setEnabled(false);
    }
    form->volumeBoostSlider->setVisible(true);
    form->volumeBoostLabel->setVisible(true);
    form->volumeBoostValueLabel->setVisible(true);
    AUAudioController* audio = audioController();
    const float boost = audio ? audio->getVolumeBoost() : settings.volumeBoost();
    form->volumeBoostSlider->setValue(int(std::lround(boost * sliderSteps)));
    form->volumeBoostValueLabel->setText(boostText(sliderBoost()));

    connect(form->autoLockSwitch, &QCheckBox::toggled, this, &MyPreferencesViewController::autoLockChanged);
    connect(form->backgroundNotificationsSwitch, &QCheckBox::toggled, this,
            &MyPreferencesViewController::backgroundNotificationChanged);
    connect(form->squelchSoundSwitch, &QCheckBox::toggled, this,
            &MyPreferencesViewController::squelchSoundChanged);
    connect(form->stickyButtonSwitch, &QCheckBox::toggled, this,
            &MyPreferencesViewController::stickyButtonChanged);
    connect(form->volumeBoostSlider, &QSlider::valueChanged, this,
            &MyPreferencesViewController::volumeBoostChanged);
    connect(form->talkButtonImageButton, &QPushButton::clicked, this,
            &MyPreferencesViewController::talkButtonImagePressed);
}

MyPreferencesViewController::~MyPreferencesViewController() = default;

AUAudioController* MyPreferencesViewController::audioController() {
    return TalkScreenHandle::current().audioController();
}

float MyPreferencesViewController::sliderBoost() const {
    return float(form->volumeBoostSlider->value()) / float(sliderSteps);
}

QString MyPreferencesViewController::boostText(float boost) {
    return QString::number(int(boost) - 1);
}

void MyPreferencesViewController::donePressed() {
    dismissModalNavigation();
}

void MyPreferencesViewController::autoLockChanged() {
    Settings& settings = Settings::sharedSettings();
    settings.setDisableAutoLock(form->autoLockSwitch->isChecked());
    // A full battery does not count as charging; switching off waits for the next battery change.
    if (settings.disableAutoLock() &&
        DeviceServices::shared().batteryState() == DeviceServices::BatteryState::Charging) {
        DeviceServices::shared().setIdleTimerDisabled(true);
    }
}

void MyPreferencesViewController::backgroundNotificationChanged() {
    Settings::sharedSettings().setBackgroundNotifications(form->backgroundNotificationsSwitch->isChecked());
}

void MyPreferencesViewController::squelchSoundChanged() {
    Settings::sharedSettings().setSquelchSound(form->squelchSoundSwitch->isChecked());
}

void MyPreferencesViewController::stickyButtonChanged() {
    Settings::sharedSettings().setStickyButton(form->stickyButtonSwitch->isChecked());
}

void MyPreferencesViewController::volumeBoostChanged() {
    const float boost = sliderBoost();
    if (AUAudioController* audio = audioController()) {
        // The audio controller applies it to its players and stores it.
        audio->setVolumeBoost(boost);
    } else {
        Settings::sharedSettings().setVolumeBoost(boost);
    }
    form->volumeBoostValueLabel->setText(boostText(boost));
}

void MyPreferencesViewController::talkButtonImagePressed() {
    push(new TalkButtonImageViewController);
}
