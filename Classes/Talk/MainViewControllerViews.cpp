// The talk screen's views, built once at start-up: the fixed ones from the form MainView.ui,
// placed for the screen's height, and the dial, display, level bars, users lists and
// announcement strip made here; the models the public and friends views need; the top-bar
// buttons' pictures in each talk view.
#include "Classes/Talk/MainViewController.h"

#include "Classes/Account/TalkButtonImageViewController.h"
#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Channel/MyMessagesViewController.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Social/ManageFriendsViewController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/AudioBarsView.h"
#include "Classes/Talk/SliderDialView.h"
#include "Classes/Talk/UIStickButton.h"
#include "Classes/Talk/UsersViewController.h"

#include "ui_MainView.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

QPixmap image(const QString& name) {
    return QPixmap(QStringLiteral(":/Images/") + name);
}

// The picture of a top-bar button for its normal state.
void setButtonImage(QPushButton* button, const QString& name) {
    if (button != nullptr) {
        button->setIcon(QIcon(image(name)));
    }
}

// A column of a users list: its width and the alignment numbered 0 left, 1 centred, 2 right.
UsersViewColumn column(float width, int alignment) {
    return {width, alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft};
}

// The hit-zone caption's font; its colour follows the talk view in front.
const QString kHitZoneLabelFont = QStringLiteral("font: bold 14px \"Arial Rounded MT Bold\"; background: transparent;");

} // namespace

// ---- Builders ------------------------------------------------------------------------------

void MainViewController::initMainState() {
    // The screen is 568 points high, or 480 on a smaller one.
    const int screenHeight = height() == 480 ? 480 : 568;
    mainViewForm = std::make_shared<Ui::MainView>();
    mainViewForm->setupUi(this);
    resize(320, screenHeight);
    Ui::MainView& form = *mainViewForm;

    QWidget* const states[] = {form.stateView0, form.stateView1, form.stateView2, form.stateView3, form.stateView4};
    for (int state = 0; state < 5; ++state) {
        stateViews[state] = states[state];
    }
    backgroundView = form.backgroundView;
    statusBarImageView = form.statusBarImageView;
    dndStatusLabel = form.dndStatusLabel;
    hitZoneLabel = form.hitZoneLabel;
    hitZone = form.hitZone;
    pttButtonRim = form.pttButtonRim;
    pttButtonBackgroundValue = form.pttButtonBackground;
    pttButton = form.pttButton;
    friendsButton = form.friendsButton;
    settingsButton = form.settingsButton;
    audioControlButton = form.audioControlButton;
    mwiButton = form.mwiButton;
    if (backgroundSupported) {
        backgroundingButton = form.backgroundingButton;
    } else {
        delete form.backgroundingButton;
        form.backgroundingButton = nullptr;
        backgroundingButton = nullptr;
    }
    layOutForScreenHeight(screenHeight);

    // The user's own talk-button picture, else the built-in one.
    pttButtonBackgroundValue->setPixmap(QPixmap::fromImage(TalkButtonImageViewController::talkButtonImage()));
    setHitZoneLook(QStringLiteral("zone_amber.png"), Colors::pttHitAmber());
    setTalkButtonImage(QStringLiteral("button_gray.png"), QIcon::Disabled);
    connect(hitZone, &QPushButton::pressed, this, &MainViewController::hitZoneButtonPressed);
    connect(hitZone, &QPushButton::clicked, this, &MainViewController::hitZoneButtonReleased);
    connect(pttButton, &QPushButton::pressed, this, &MainViewController::pttButtonPressed);
    connect(pttButton, &QPushButton::released, this, &MainViewController::pttButtonReleased);
    connect(pttButton, &UIStickButton::touchCanceled, this, &MainViewController::pttButtonReleased);

    const int middle = screenHeight / 2;
    sliderDial = new SliderDialView(QRect(0, middle + 138, 320, 55), this);
    sliderDial->hide();
    announceAlertsController = new AlertsViewController(middle + 208, this);
    // Both above the talk button and below the top-bar buttons.
    sliderDial->stackUnder(friendsButton);
    announceAlertsController->stackUnder(friendsButton);
    // The screen may be on show already (the app delegate adds it first): a view made under a
    // shown parent stays hidden until shown, so show every one not meant to start hidden.
    for (QWidget* view : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!view->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            view->show();
        }
    }

    // A button's action runs when the touch ends, inside or outside it.
    connect(friendsButton, &QPushButton::released, this, &MainViewController::friendsButtonPressed);
    connect(settingsButton, &QPushButton::released, this, &MainViewController::settingsButtonPressed);
    if (backgroundingButton != nullptr) {
        connect(backgroundingButton, &QPushButton::released, this, &MainViewController::backgroundingButtonPressed);
    }
    connect(audioControlButton, &QPushButton::released, this, &MainViewController::audioControlButtonPressed);
    connect(mwiButton, &QPushButton::released, this, &MainViewController::mwiButtonPressed);
    updateSettingsButton();
    updateBackgroundingButton();
}

void MainViewController::initDisconnectedState() {
    mainDisconnectionLabel = mainViewForm->mainDisconnectionLabel;
}

void MainViewController::initAuthenticationState() {
    authenticationActionLabel = mainViewForm->authenticationActionLabel;
}

void MainViewController::initPublicState() {
    const int buttonTop = pttButton->y();
    const int top = buttonTop - 19;
    const int base = top / 2 + 19;
    publicAudioBarsView = new AudioBarsView(QRect(0, (top - 96) / 2 - 5, 320, 0), 1, stateViews[StatePublic]);
    publicChannelUsersNumberLabel = mainViewForm->publicChannelUsersNumberLabel;
    publicChannelUsersNumberLabel->setGeometry(100, base + static_cast<int>(usersCountOffset), 120, 15);
    lockImage = mainViewForm->lockImage;
    lockImage->setGeometry(publicChannelUsersNumberLabel->geometry().right() + 1,
                           base + static_cast<int>(usersCountOffset), 12, 17);
    publicChannelFrequencyLabel = new ChannelFrequencyView(19, buttonTop, stateViews[StatePublic]);
    publicChannelFrequencyLabel->setDelegate(this);

    frequencyLocksControllerValue = new FrequencyLocksController(this);
    frequencyLocksControllerValue->setGandryClient(gandryClientValue.get());
}

void MainViewController::initWhisperState() {
    whisperUsersListView = new UsersViewController(30, 100, {column(120, 1), column(18, 1), column(14, 0)}, height(),
                                                   stateViews[StateWhisper]);
    whisperUsersListView->setDatasource(this);
    whisperUsersListView->setDelegate(this);
    const QRect list = whisperUsersListView->geometry();
    whisperAudioBarsView =
        new AudioBarsView(QRect(0, (list.height() - 96) / 2 + 30, 320, 0), 0, stateViews[StateWhisper]);
    whisperLabel = mainViewForm->whisperLabel;
    whisperLabel->setGeometry(0, list.y() + list.height() + 12, 320, 12);
    whisperLabel->raise();
}

void MainViewController::initFriendsWhisperState() {
    friendsUsers.removeAllParticipants();
    friendsWhisperUsersListView = new UsersViewController(30, 0, {column(176, 2), column(64, 0), column(80, 0)},
                                                          height(), stateViews[StateFriendsWhisper]);
    friendsWhisperUsersListView->setDelegate(this);
    const QRect list = friendsWhisperUsersListView->geometry();
    friendsAudioBarsView =
        new AudioBarsView(QRect(0, (list.height() - 96) / 2 + 30, 320, 0), 2, stateViews[StateFriendsWhisper]);
    friendsWhisperLabel = mainViewForm->friendsWhisperLabel;
    friendsWhisperLabel->setGeometry(0, list.y() + list.height() + 12, 320, 12);
    friendsWhisperLabel->raise();

    friendsControllerValue = new FriendsController(gandryClientValue.get(), friendsWhisperUsersListView, &friendsUsers, this);
    friendsControllerValue->setAlertsViewController(announceAlertsController);
}

void MainViewController::layOutForScreenHeight(int screenHeight) {
    const int width = 320;
    const int middle = screenHeight / 2;
    for (QWidget* view : stateViews) {
        view->setGeometry(0, 0, width, middle - 93);
    }
    dndStatusLabel->setGeometry(0, screenHeight - static_cast<int>(dndLabelBottomDistance), 320, 12);
    hitZoneLabel->setGeometry((width - static_cast<int>(hitZoneLabelWidth)) / 2,
                              middle + static_cast<int>(hitZoneLabelOffset), static_cast<int>(hitZoneLabelWidth),
                              static_cast<int>(hitZoneLabelHeight));
    hitZone->setGeometry(69, middle + 56, 182, 120);
    pttButtonRim->setGeometry((width - 180) / 2, (screenHeight - 186) / 2, 180, 186);
    pttButtonBackgroundValue->setGeometry((width - 130) / 2, (screenHeight - 130) / 2, 130, 130);
    pttButton->setGeometry(pttButtonBackgroundValue->geometry());
    const QSize friendsSize = image(QStringLiteral("friends_green.png")).size();
    friendsButton->setGeometry(QRect(QPoint(static_cast<int>(friendsButtonX), middle + static_cast<int>(friendsButtonOffset)),
                                     friendsSize));
    settingsButton->setGeometry(QRect(QPoint(45, middle + 50), image(QStringLiteral("settings_green.png")).size()));
    if (backgroundingButton != nullptr) {
        backgroundingButton->setGeometry(static_cast<int>(backgroundingButtonX),
                                         middle + static_cast<int>(backgroundingButtonOffset), 40, 40);
    }
    audioControlButton->setGeometry(static_cast<int>(audioControlButtonX), middle + 80, 40, 40);
    mainViewForm->authenticationActionLabel->move(10, static_cast<int>(authenticationTextY));
}

// ---- Pictures of the talk button and the hit zone ------------------------------------------

void MainViewController::setTalkButtonImage(const QString& name, QIcon::Mode mode) {
    if (mode == QIcon::Disabled) {
        talkButtonDisabledImage = name;
    } else {
        talkButtonNormalImage = name;
    }
    // One picture per state, so that the button never draws a dimmed copy of another.
    QIcon icon;
    if (!talkButtonNormalImage.isEmpty()) {
        icon.addPixmap(image(talkButtonNormalImage), QIcon::Normal);
    }
    if (!talkButtonDisabledImage.isEmpty()) {
        icon.addPixmap(image(talkButtonDisabledImage), QIcon::Disabled);
    }
    pttButton->setIcon(icon);
}

void MainViewController::setHitZoneLook(const QString& zoneImage, const QColor& captionColour) {
    // The zone keeps its picture undimmed while disabled.
    const QPixmap zone = image(zoneImage);
    QIcon icon(zone);
    icon.addPixmap(zone, QIcon::Disabled);
    hitZone->setIcon(icon);
    hitZoneImage = zoneImage;
    hitZoneLabel->setStyleSheet(kHitZoneLabelFont + QStringLiteral("color: %1;").arg(captionColour.name()));
}

// ---- Top-bar buttons ---------------------------------------------------------------------------

namespace {

// The colour word of a talk view's pictures; empty for the other views.
QString talkViewWord(std::int32_t state) {
    switch (state) {
    case MainViewController::StatePublic:
        return QStringLiteral("green");
    case MainViewController::StateWhisper:
        return QStringLiteral("amber");
    case MainViewController::StateFriendsWhisper:
        return QStringLiteral("friends");
    default:
        return QString();
    }
}

} // namespace

void MainViewController::updateFriendsButton() {
    const QString word = talkViewWord(pttStateValue);
    friendsButton->setVisible(!word.isEmpty());
    if (!word.isEmpty()) {
        setButtonImage(friendsButton, QStringLiteral("friends_%1.png").arg(word));
    }
}

void MainViewController::updateSettingsButton() {
    const QString word = talkViewWord(pttStateValue);
    settingsButton->setVisible(!word.isEmpty() && !isAnonymous());
    if (!word.isEmpty()) {
        setButtonImage(settingsButton, QStringLiteral("settings_%1.png").arg(word));
    }
}

void MainViewController::updateBackgroundingButton() {
    if (backgroundingButton == nullptr) {
        return;
    }
    const QString word = talkViewWord(pttStateValue);
    backgroundingButton->setEnabled(!word.isEmpty());
    if (!word.isEmpty()) {
        const bool on = Settings::sharedSettings().backgroundingEnabled();
        setButtonImage(backgroundingButton,
                       QStringLiteral("backgrounding_%1_%2.png").arg(on ? QStringLiteral("on") : QStringLiteral("off"), word));
    }
}

void MainViewController::updateAudioControlButton() {
    const QString word = talkViewWord(pttStateValue);
    if (!word.isEmpty()) {
        setButtonImage(audioControlButton, QStringLiteral("audio_%1.png").arg(word));
    }
}

void MainViewController::updateMWIButton() {
    static const QString pictures[] = {QString(), QStringLiteral("mwi_public.png"), QStringLiteral("mwi_whisper.png"),
                                       QStringLiteral("mwi_friends.png")};
    if (pttStateValue >= StatePublic && pttStateValue <= StateFriendsWhisper) {
        setButtonImage(mwiButton, pictures[pttStateValue]);
    }
}

namespace {

std::function<QWidget*()>& settingsMenuMaker() {
    static std::function<QWidget*()> maker;
    return maker;
}

// Where the top-bar buttons present their screens: the root view, else the talk screen.
QWidget* presenterOf(MainViewController* talkScreen) {
    ZelkAppDelegate* app = ZelkAppDelegate::sharedDelegate();
    return app && app->rootViewController() ? static_cast<QWidget*>(app->rootViewController()) : talkScreen;
}

} // namespace

void MainViewController::friendsButtonPressed() {
    // The friends screens' container, full screen over the root view.
    auto* friends = new ManageFriendsViewController();
    friends->setFriendsController(friendsController());
    ModalPresentation::present(presenterOf(this), friends);
}

void MainViewController::setSettingsMenuMaker(std::function<QWidget*()> maker) {
    settingsMenuMaker() = std::move(maker);
}

// The settings' modal navigation with the root menu as its first page.
void MainViewController::settingsButtonPressed() {
    if (!settingsMenuMaker()) {
        appLog(QStringLiteral("Settings button pressed without a settings menu"));
        return;
    }
    ModalPresentation::present(presenterOf(this), new FlipsideViewController(settingsMenuMaker()()));
}

// The message log on its own, in a navigation of its own.
void MainViewController::mwiButtonPressed() {
    auto* messages = new MyMessagesViewController(handle());
    messages->setStandalone(true);
    ModalPresentation::present(presenterOf(this), new NavigationController(messages));
}

// The tips shown as a tutorial from the talk screen close.
void MainViewController::tipsViewDismissed() {
    if (ZelkAppDelegate* delegate = ZelkAppDelegate::sharedDelegate()) {
        delegate->rootViewController()->dismissModalViewController(true);
    }
}
