#pragma once

#include "Classes/Account/AccountPage.h"

#include <memory>

class AUAudioController;
namespace Ui {
class MyPreferencesView;
}

// The preferences of the modal settings navigation: four switches over flags of the settings
// store, the playback volume boost of the audio controller and the talk-button picture. Every
// change is written at once. Main thread.
class MyPreferencesViewController : public AccountPage {
    Q_OBJECT
public:
    explicit MyPreferencesViewController(QWidget* parent = nullptr);
    ~MyPreferencesViewController() override;

    Q_INVOKABLE void donePressed();
    void autoLockChanged();
    void backgroundNotificationChanged();
    void squelchSoundChanged();
    void stickyButtonChanged();
    void volumeBoostChanged();
    void talkButtonImagePressed();

    // The boost as shown: the value truncated toward zero, minus one.
    static QString boostText(float boost);
    // The slider's positions are hundredths of the boost.
    static constexpr int sliderSteps = 100;

private:
    static AUAudioController* audioController();
    float sliderBoost() const;

    std::unique_ptr<Ui::MyPreferencesView> form;
};
