#include "Classes/Shell/FlipsideStartViewController.h"

#include "Classes/Account/MyAccountSettingsViewController.h"
#include "Classes/Account/MyPreferencesViewController.h"
#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Channel/ChannelSettingsViewController.h"
#include "Classes/Channel/MyFrequencyKeysViewController.h"
#include "Classes/Channel/MyMessagesViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Social/AllFriendsManagerViewController.h"
#include "Classes/Support/SupportViewController.h"
#include "Classes/WebPage/WebEngineCheck.h"
#include "Classes/WebPage/WebViewController.h"

#include "ui_FlipsideStart.h"

namespace {
const QString table = QStringLiteral("FlipsideStartViewController");
// The frequency's owner, a spectrum admin or an operator may change the channel's settings.
constexpr int lowestChannelSettingsAdminStatus = 3;
} // namespace

FlipsideStartViewController::FlipsideStartViewController(const TalkScreenHandle& talkScreen, QWidget* parent)
    : DismissableNavigationViewController(parent), form(std::make_unique<Ui::FlipsideStart>()),
      talkScreen(talkScreen) {
    talkScreen.closeWithTalkScreen(this);
    Ui::FlipsideStart& ui = *form;
    ui.setupUi(this);
    setWindowTitle(StringTable::text(table, QStringLiteral("NAVBAR_TITLE")));
    connect(ui.myAccountButton, &QAbstractButton::clicked, this, &FlipsideStartViewController::myAccountPressed);
    connect(ui.myPreferencesButton, &QAbstractButton::clicked, this,
            &FlipsideStartViewController::myPreferencesPressed);
    connect(ui.helpButton, &QAbstractButton::clicked, this, &FlipsideStartViewController::helpPressed);
    connect(ui.channelSettingsButton, &QAbstractButton::clicked, this,
            &FlipsideStartViewController::channelSettingsPressed);
    connect(ui.myMessagesButton, &QAbstractButton::clicked, this, &FlipsideStartViewController::myMessagesPressed);
    connect(ui.myFriendsButton, &QAbstractButton::clicked, this, &FlipsideStartViewController::myFriendsPressed);
    connect(ui.myKeysButton, &QAbstractButton::clicked, this, &FlipsideStartViewController::myKeysPressed);
    connect(ui.supportButton, &QAbstractButton::clicked, this, &FlipsideStartViewController::supportPressed);
    connect(ui.debugSwitch, &QAbstractButton::toggled, this, &FlipsideStartViewController::debugSwitchChanged);
    viewLoaded();
}

FlipsideStartViewController::~FlipsideStartViewController() = default;

void FlipsideStartViewController::viewLoaded() {
    Ui::FlipsideStart& ui = *form;
    CDistributedGandryClient* client = talkScreen.gandryClient();
    const int adminStatus = client ? int(client->getParticipantAttributes().admin_status()) : 0;
    ui.channelSettingsButton->setVisible(adminStatus >= lowestChannelSettingsAdminStatus);
    ui.versionLabel->setText(
        formatText(StringTable::text(table, QStringLiteral("RUNNING_VERSION")), {QStringLiteral(ZELK_VERSION)}));
    ui.signedInAsLabel->setText(formatText(StringTable::text(table, QStringLiteral("SIGNED_IN_AS")),
                                           {Settings::sharedSettings().username()}));
    ui.debugLabel->hide();
    ui.debugSwitch->hide();
}

void FlipsideStartViewController::push(QWidget* screen) { ScreenNavigation::push(this, screen); }

void FlipsideStartViewController::myAccountPressed() { push(new MyAccountSettingsViewController); }

void FlipsideStartViewController::myPreferencesPressed() { push(new MyPreferencesViewController); }

void FlipsideStartViewController::helpPressed() {
    if (!WebEngineCheck::canOpenPages(this)) {
        return;
    }
    auto* page = new WebViewController(QStringLiteral("WebView"));
    page->setWindowTitle(StringTable::text(table, QStringLiteral("WEB_VIEW_HELP_TITLE")));
    page->setSource(QStringLiteral("settings"));
    page->setDestination(QStringLiteral("help"));
    push(page);
}

void FlipsideStartViewController::channelSettingsPressed() {
    push(new ChannelSettingsViewController(talkScreen));
}

void FlipsideStartViewController::myMessagesPressed() {
    push(new MyMessagesViewController(talkScreen));
}

void FlipsideStartViewController::myFriendsPressed() {
    auto* friends = new AllFriendsManagerViewController;
    friends->setFriendsController(talkScreen.friendsController());
    friends->setCurrentUsername(talkScreen.gandryUsername());
    push(friends);
}

void FlipsideStartViewController::myKeysPressed() {
    push(new MyFrequencyKeysViewController(talkScreen));
}

void FlipsideStartViewController::supportPressed() { push(new SupportViewController); }

QPushButton* FlipsideStartViewController::channelSettingsButton() const { return form->channelSettingsButton; }
QLabel* FlipsideStartViewController::versionLabel() const { return form->versionLabel; }
QLabel* FlipsideStartViewController::signedInAsLabel() const { return form->signedInAsLabel; }
QCheckBox* FlipsideStartViewController::debugSwitch() const { return form->debugSwitch; }
QLabel* FlipsideStartViewController::debugLabel() const { return form->debugLabel; }
